// The file-box records: how they read replies and how they are written.
#include <gtest/gtest.h>

#include "model/filebox_records.hpp"
#include "model/watched_folder_records.hpp"

namespace qv {
namespace {

TEST(FileboxRecords, ReadingFaultsAndDefaults) {
  // Each text, read as its record, gives the fault or succeeds ("").
  const std::pair<std::string, std::string> entries[] = {
      {R"({"file_size":"1024"})", ""},
      {R"({"file_size":null})", ""},
      {R"({"id":"a"})", "missing field `file_size`"},
      {R"({"file_size":true})", "unexpected type for i64 field: Bool(true)"},
  };
  for (const auto& [text, fault] : entries) {
    auto r = read_text<StowbayFileEntry>(text);
    EXPECT_EQ(r ? "" : r.error(), fault) << text;
  }
  // A record may also come as an array, read by position: [true,[]] lacks only the total and is
  // accepted, while [true] ends before the files. One bad entry fails the whole list, even after a
  // good one.
  const std::pair<std::string, std::string> lists[] = {
      {R"({"ok":true,"total":"3"})", "invalid type: string \"3\", expected i64"},
      {R"([true,[]])", ""},
      {R"([true])", "invalid length 1, expected struct StowbayListResponse with 3 elements"},
      {R"({"files":[]})", "missing field `ok`"},
      {R"({"ok":true,"files":[{"file_size":1},{"file_size":true}]})",
       "unexpected type for i64 field: Bool(true)"},
  };
  for (const auto& [text, fault] : lists) {
    auto r = read_text<StowbayListResponse>(text);
    EXPECT_EQ(r ? "" : r.error(), fault) << text;
  }
  // The default of 0 stands in for an absent key only; a null in its place is a fault.
  auto disabled = read_text<StowbayDisableAllResponse>(R"({"ok":true})");
  ASSERT_TRUE(disabled);
  EXPECT_EQ(disabled->disabled, 0);
  EXPECT_EQ(read_text<StowbayDisableAllResponse>(R"({"ok":true,"disabled":null})").error(),
            "invalid type: null, expected i64");
  // Here null is allowed and reads as no file.
  EXPECT_FALSE(read_text<StowbayShareResponse>(R"({"ok":true,"file":null})")->file.has_value());
  EXPECT_EQ(read_text<StowbayUploadResponse>(R"({"ok":true,"files":"x"})").error(),
            "invalid type: string \"x\", expected a sequence");
  EXPECT_EQ(read_text<std::vector<WatchedFolder>>(R"([["/a",true]])").value(),
            (std::vector<WatchedFolder>{{"/a", true}}));
}

TEST(FileboxRecords, WrittenWithEveryKeyInOrder) {
  // The input has shared_at first and no id, yet the output starts with id and ends with
  // shared_at: the record sets the order, not the text it was read from.
  auto entry = read_text<StowbayFileEntry>(R"({"shared_at":"t","file_size":"1024"})");
  ASSERT_TRUE(entry);
  EXPECT_EQ(
      write_record(*entry),
      R"({"id":null,"filename":null,"file_size":1024,"file_size_formatted":null,"mime_type":null,)"
      R"("created_at":null,"is_public":null,"share_url":null,"shared_at":"t"})");
  EXPECT_EQ(write_record(StowbayListResult{{}, 7}), R"({"files":[],"total":7})");
  // An error or file_id that is not set is written as null, so a reader finds the same keys in
  // each event.
  EXPECT_EQ(
      write_record(StowbayUploadProgress{"/p", "p", "started", 0, 3, {}, {}}),
      R"({"path":"/p","filename":"p","status":"started","index":0,"total":3,"error":null,"file_id":null})");
  EXPECT_EQ(write_record(StowbayUploadResult{false, {}, {{"/x", "Not a regular file"}}}),
            R"({"ok":false,"uploaded":[],"failed":[{"path":"/x","error":"Not a regular file"}]})");
}

}  // namespace
}  // namespace qv
