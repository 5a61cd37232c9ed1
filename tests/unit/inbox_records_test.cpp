// The inbox, poll and connected-app records: the fault texts their tables
// give (names, sizes, required keys) and the forms they are written in.
#include <gtest/gtest.h>

#include "model/connected_app_records.hpp"
#include "model/inbox_event_records.hpp"
#include "model/inbox_records.hpp"
#include "model/inbox_submit_payload.hpp"
#include "support/app_version_text.hpp"

namespace qv {
namespace {

// Reads JSON text into the inbox, poll and connected-app records and compares the outcome as text.
// fault_of shows how reading ended, and rewritten shows what the record looks like when written
// again. Both are templates with the same plain signature, so one table can hold pointers to
// instantiations for different records. On a failed read both return the reader's error text.
// There is no fixture and no shared state, so the cases don't depend on their order.
template <class T>
std::string fault_of(std::string_view text) {
  auto r = read_text<T>(text);
  return r ? "read" : r.error();
}

// Reading and writing back brings out what the record does to its input: key order, nulls for
// absent fields, filled-in defaults and dropped keys. Returning the error on a failed read avoids
// dereferencing an empty result and puts the reason into the mismatch message.
template <class T>
std::string rewritten(std::string_view text) {
  auto r = read_text<T>(text);
  return r ? write_record(*r) : r.error();
}

// Serves both tests below. In WrittenForms the fault member holds the expected written JSON, not
// an error.
struct FaultCase {
  std::string (*read)(std::string_view);
  const char* text;
  const char* fault;  // or "read"
};

// Records read from an object or from an array by position. Too few elements names the record and
// its full size, as with 5 of 6 for ComposioToolkit, while 7 gives the general "fewer elements"
// text. Of several missing keys the first in declaration order is named, so {"tags":null} reports
// id. Key names are matched exactly: "Type" does not fill type, nor is_connected isConnected.
TEST(InboxRecords, FaultTexts) {
  const FaultCase cases[] = {
      {&fault_of<InboxAckResponse>, "[]",
       "invalid length 0, expected struct InboxAckResponse with 1 element"},
      {&fault_of<InboxAckResponse>, "[true]", "read"},
      {&fault_of<InboxAckResponse>, "5",
       "invalid type: integer `5`, expected struct InboxAckResponse"},
      {&fault_of<InboxItem>, R"(["i",null,null,null,null,1,null,"pending"])",
       "invalid length 8, expected struct InboxItem with 9 elements"},
      {&fault_of<InboxItem>, R"({"tags":null})", "missing field `id`"},
      {&fault_of<InboxItem>, R"({"id":"i","created_at":"c","payload":null})",
       "missing field `status`"},
      {&fault_of<InboxListResponse>, R"({"ok":true,"items":"x"})",
       "invalid type: string \"x\", expected a sequence"},
      {&fault_of<InboxSubmitResponse>, R"({"id":"x"})", "missing field `ok`"},
      {&fault_of<InboxEvent>, R"(["e","t",null,"o","t","m",null])",
       "invalid length 7, expected struct InboxEvent with 8 elements"},
      {&fault_of<InboxEvent>, R"({"message":"m"})", "missing field `event_id`"},
      {&fault_of<InboxEvent>,
       R"({"event_id":"e","Type":"t","occurred_at":"o","title":"t","message":"m"})",
       "missing field `type`"},
      {&fault_of<DesktopNotification>, R"({"id":"n","payload":null,"payload":1})",
       "duplicate field `payload`"},
      {&fault_of<DesktopNotifPollResponse>, "[true]",
       "invalid length 1, expected struct DesktopNotifPollResponse with 4 elements"},
      {&fault_of<InboxEventsResponse>, R"({"ok":true,"events":{}})",
       "invalid type: map, expected a sequence"},
      {&fault_of<ComposioToolkit>, R"({"slug":"s","is_connected":true,"connected_accounts":[]})",
       "missing field `isConnected`"},
      {&fault_of<ComposioToolkit>, R"(["s",null,null,null,true])",
       "invalid length 5, expected struct ComposioToolkit with 6 elements"},
      {&fault_of<ComposioToolkit>, R"(["s",null,null,null,true,[],1])",
       "invalid length 7, expected fewer elements in array"},
      {&fault_of<ComposioConnectedAccount>, R"([])",
       "invalid length 0, expected struct ComposioConnectedAccount with 7 elements"},
      {&fault_of<ComposioConnectedAccount>, "null",
       "invalid type: null, expected struct ComposioConnectedAccount"},
  };
  for (const auto& c : cases) {
    // The cases have no names, so the input text identifies the one that failed.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.read(c.text), c.fault);
  }
}

// Fields are written in declaration order whatever the input order, and absent optional ones as
// null. Payload keys are sorted at each depth, inside arrays too. The snake-case keys given to
// ComposioConnectedAccount are not the ones it reads, so their values are lost and null is
// written. InboxSubmitPayload accepts 8 of its 9 elements and fills the last, client_version, with
// the app version.
TEST(InboxRecords, WrittenForms) {
  const FaultCase cases[] = {
      {&rewritten<InboxAckResponse>, R"({"ok":false,"message":"x"})", R"({"ok":false})"},
      {&rewritten<InboxSubmitResponse>, R"({"id":"i","ok":true})",
       R"({"ok":true,"id":"i","created_at":null})"},
      {&rewritten<InboxItem>, R"(["i",null,null,null,null,null,null,"pending","c"])",
       R"({"id":"i","source_url":null,"page_title":null,"selected_text":null,"intent":null,"payload":null,"tags":null,"status":"pending","created_at":"c"})"},
      {&rewritten<DesktopNotification>,
       R"({"created_at":"c","source":"s","message":"m","title":"t","type":"k","id":"n","payload":{"b":[{"d":1,"c":2}],"a":0}})",
       R"({"id":"n","type":"k","title":"t","message":"m","payload":{"a":0,"b":[{"c":2,"d":1}]},"source":"s","created_at":"c"})"},
      {&rewritten<ComposioConnectedAccount>,
       R"({"id":"a","status":"active","toolkit_slug":"x","toolkit_name":"x","toolkit_logo_url":"x","connected_at":"x","display_label":"x"})",
       R"({"id":"a","toolkit_slug":null,"toolkit_name":null,"toolkit_logo_url":null,"status":"active","connected_at":null,"display_label":null})"},
      {&rewritten<InboxSubmitPayload>, R"([null,null,"s",null,null,null,null,"web"])",
       R"({"source_url":null,"page_title":null,"selected_text":"s","intent":null,"payload":null,"tags":null,"notes":null,"source":"web","client_version":"{version}"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The "{version}" in an expected text is replaced at run time, so the table need not change
    // with each release.
    EXPECT_EQ(c.read(c.text), test::with_app_version(c.fault));
  }
  // What the page receives does not read back as a toolkit.
  auto written = write_record(
      *read_text<ComposioToolkit>(R"({"slug":"s","isConnected":true,"connectedAccounts":[]})"));
  // The record is read with camel-case keys and written with snake-case ones, so the two key sets
  // must not be merged.
  EXPECT_EQ(
      written,
      R"({"slug":"s","name":null,"logo":null,"description":null,"is_connected":true,"connected_accounts":[]})");
  // To the reader is_connected is just an unknown key, so the required isConnected counts as
  // absent.
  EXPECT_EQ(fault_of<ComposioToolkit>(written), "missing field `isConnected`");
}

}  // namespace
}  // namespace qv
