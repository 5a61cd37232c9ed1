// The file actions against the service double: download into the private
// folder (opening is switched off by QV_NO_OPEN), share, unshare, unshare
// all, delete.
#include <sys/stat.h>

#include "filebox/download_folder.hpp"
#include "support/command_fixture.hpp"
#include "support/temp_folder.hpp"

namespace qv::test {
namespace {

// Runs the file commands from call to disk and to the wire. The fixture signs in and points
// XDG_RUNTIME_DIR at a fresh temporary folder, so downloads land under its quorvane folder, in one
// subfolder per file id. Tests give the service double a reply for a path, call the command, then
// compare the answer, the files on disk and the recorded requests. Many first store a good copy
// and then send a bad reply, to show that the copy survives and no temporary file stays. The
// DownloadNames tests check the naming and free space helpers directly.
const std::string kEntry =
    R"({"id":"a b","filename":"r.pdf","file_size":3,"is_public":true,"share_url":"https://s/x"})";
// The same entry as the commands answer it: fields the service left out are written as null, in a
// fixed order, because the tests compare text.
const std::string kEntryWritten =
    R"({"id":"a b","filename":"r.pdf","file_size":3,"file_size_formatted":null,"mime_type":null,)"
    R"("created_at":null,"is_public":true,"share_url":"https://s/x","shared_at":null})";

class FileActionsTest : public CommandTest {
 protected:
  FileActionsTest() { sign_in(); }

  CommandResult open(const std::string& id, const std::string& filename) {
    return call("open_stowbay_file", {{"id", id}, {"filename", filename}});
  }
  std::filesystem::path root() const { return runtime_dir / "quorvane"; }
  static unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky,
    // so the result compares directly with 0700. As lstat does not follow links, a link would show
    // its own mode.
    return st.st_mode & 07777;
  }

  // Must stay declared before runtime_env, whose initializer reads its path. Destruction runs in
  // reverse, so the variable is restored before the folder goes.
  TempFolder runtime_dir;
  ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime_dir.str()};
  ScopedEnv no_open{"QV_NO_OPEN", "1"};
};

TEST_F(FileActionsTest, DownloadLandsInThePrivateFolderUnderSanitizedNames) {
  // The double is keyed by the decoded path, while the recorded target further down holds the
  // bytes sent. Only the target shows that the slash inside the id went out as %2F and did not
  // split the segment.
  service.on("GET", "/desktop/stowbay/files/a/b c/download",
             CannedReply::text(200, "PDF!", "application/pdf"));

  auto r = open("a/b c", "report (final).pdf");

  // The id is percent-encoded, but the file name has each unwanted character replaced by one
  // underscore: the space and the opening bracket give the two in a row.
  auto expected = root() / "a%2Fb%20c" / "report__final_.pdf";
  EXPECT_TRUE(answers(r, Json(expected.string()).dump()));
  EXPECT_EQ(read_file(expected), "PDF!");
  EXPECT_EQ(mode_of(root()), 0700u);
  EXPECT_EQ(mode_of(root() / "a%2Fb%20c"), 0700u);
  EXPECT_EQ(service.requests()[0].target, "/desktop/stowbay/files/a%2Fb%20c/download");
  EXPECT_EQ(service.requests()[0].header("authorization"), "Bearer tok-123");
  // Only the copy remains: no temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root() / "a%2Fb%20c"), {}), 1);
}

TEST_F(FileActionsTest, CopiesOfDifferentIdsNeverReplaceEachOther) {
  // Replacing odd characters with an underscore would put x.y, x/y and x_y in one folder. The id
  // x%2Ey is the encoded form of x.y, so it collides unless the percent sign is escaped too.
  const std::string ids[] = {"x.y", "x/y", "x_y", "x%2Ey", "-"};
  for (const auto& id : ids) {
    service.on("GET", "/desktop/stowbay/files/" + id + "/download", CannedReply::text(200, id));
    ASSERT_TRUE(open(id, "same.txt").has_value()) << id;
  }
  // Read back only after all the downloads, since a later one overwriting an earlier one would not
  // show inside the first loop.
  for (const auto& id : ids)
    EXPECT_EQ(read_file(root() / download_folder_name(id) / "same.txt"), id) << id;
}

TEST_F(FileActionsTest, ServiceNamesCannotLeaveTheIdFolder) {
  service.on("GET", "/desktop/stowbay/files/x/download", CannedReply::text(200, "evil"));
  const std::pair<std::string, std::string> cases[] = {
      {"..\\evil.txt", ".._evil.txt"},
      {"../../../etc/passwd", ".._.._.._etc_passwd"},
      {"/abs/path", "_abs_path"},
      {"a\nb\x01.txt", "a_b_.txt"},
  };
  for (const auto& [name, saved] : cases) {
    auto r = open("x", name);
    EXPECT_TRUE(answers(r, Json((root() / "x" / saved).string()).dump())) << name;
  }
  // Names that are the folder itself or its parent, or longer than a file
  // name can be, are refused before anything is fetched.
  service.clear_requests();
  // An empty name or a dot name would resolve to a directory, hence that error. 256 bytes is one
  // more than the 255 that Linux file systems commonly allow for a name.
  const std::pair<std::string, std::string> unsaveable[] = {
      {"", "Write error: Is a directory"},
      {".", "Write error: Is a directory"},
      {"..", "Write error: Is a directory"},
      {std::string(256, 'n'), "Write error: File name too long"},
  };
  for (const auto& [name, error] : unsaveable)
    EXPECT_TRUE(fails_with(open("x", name), error)) << name;
  // An id whose folder name would be too long (each "." takes three bytes).
  EXPECT_TRUE(
      fails_with(open(std::string(86, '.'), "a.txt"), "Temp dir error: File name too long"));
  // Covers the overlong id as well: 86 dots become 86 x 3 = 258 bytes, over the 255 limit, and
  // that too is found before a request is made.
  EXPECT_TRUE(service.requests().empty());
  std::set<std::string> outside;
  for (const auto& e : std::filesystem::directory_iterator(runtime_dir.path()))
    outside.insert(e.path().filename());
  EXPECT_EQ(outside, std::set<std::string>{"quorvane"});
}

TEST_F(FileActionsTest, AnErrorReplyWritesNothing) {
  service.on("GET", "/desktop/stowbay/files/f9/download",
             CannedReply::json(404, {{"error", "gone"}}));
  EXPECT_TRUE(fails_with(open("f9", "a.txt"), "Download failed: HTTP 404"));
  // Even the folder for the id must not appear, so the status is judged before anything is created
  // for the file.
  EXPECT_FALSE(std::filesystem::exists(root() / "f9"));
}

TEST_F(FileActionsTest, DownloadFailuresLeaveTheEarlierCopy) {
  const std::string path = "/desktop/stowbay/files/f1/download";
  service.on("GET", path, CannedReply::text(200, "first"));
  ASSERT_TRUE(open("f1", "a.txt").has_value());

  CannedReply cut = CannedReply::text(200, std::string(100000, 'z'));
  // The status is a good 200 and the connection is lost during the body, so this failure comes
  // after the download has begun, unlike the 404 case.
  cut.drop_during_body = true;
  const std::pair<CannedReply, std::string> cases[] = {
      {CannedReply::json(404, {{"error", "gone"}}), "Download failed: HTTP 404"},
      {cut,
       "Read error: request or response body error for url (" + service.base_url() + path + ")"},
  };
  for (const auto& [reply, error] : cases) {
    service.on("GET", path, reply);
    EXPECT_TRUE(fails_with(open("f1", "a.txt"), error));
    EXPECT_EQ(read_file(root() / "f1" / "a.txt"), "first");
  }
  // Only a.txt is left, so the interrupted download has removed its temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root() / "f1"), {}), 1);
}

TEST_F(FileActionsTest, PartialDownloadsOfEarlierRunsAreRemoved) {
  // Left by runs that were killed (the one at the top by an older version),
  // and one that a running download may still be writing.
  std::filesystem::create_directories(root() / "f0");
  const auto old_one = root() / "f0" / ".download-0000000000000001";
  const auto old_top = root() / ".download-0000000000000002";
  const auto recent = root() / "f0" / ".download-0000000000000003";
  const auto not_partial = root() / "f0" / "kept.txt";
  for (const auto& p : {old_one, old_top, recent, not_partial}) write_file(p, "partial");
  // Age and name must both match for removal. The recent file has the partial name but a fresh
  // time, and kept.txt is an hour old but has an ordinary name; each fails one condition and
  // stays.
  const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& p : {old_one, old_top, not_partial})
    std::filesystem::last_write_time(p, long_ago);

  service.on("GET", "/desktop/stowbay/files/f1/download", CannedReply::text(200, "new"));
  // The download is for f1 while the leftovers lie in f0 and at the top, so the clean-up has to
  // reach beyond the folder being written.
  ASSERT_TRUE(open("f1", "a.txt").has_value());
  EXPECT_FALSE(std::filesystem::exists(old_one));
  EXPECT_FALSE(std::filesystem::exists(old_top));
  EXPECT_TRUE(std::filesystem::exists(recent));
  EXPECT_TRUE(std::filesystem::exists(not_partial));
}

TEST_F(FileActionsTest, ADownloadStopsBeforeItFillsTheDisk) {
  // A margin that no disk has room beyond (the disk is otherwise shared with
  // other work, so its free space is no fixed figure), and none at all.
  // The message gives the margin's true figure.
  auto full = DownloadFile::create(*download_target("f", "big.bin"),
                                   (std::uint64_t{1} << 62) + (512u << 10));
  // Creating the file succeeds even with an impossible margin; the space check comes with the
  // write.
  ASSERT_TRUE(full.has_value()) << full.error();
  auto over = full->write("x");
  ASSERT_FALSE(over.has_value());
  // 2^62 bytes are 2^42 = 4398046511104 MiB. The extra 512 KiB is half a MiB and is rounded up,
  // giving the final 5.
  EXPECT_EQ(over.error(),
            "Download failed: not enough free disk space (at least 4398046511105 MiB must stay "
            "free)");
  auto roomy = DownloadFile::create(*download_target("f", "small.bin"), 0);
  ASSERT_TRUE(roomy.has_value()) << roomy.error();
  EXPECT_TRUE(roomy->write(std::string(64u << 10, 'a')).has_value());

  // Both downloads are still open, so the sum takes in whatever either has in the folder: nothing
  // from the refused one and 64 x 1024 = 65536 bytes from the other.
  std::uintmax_t written = 0;  // nothing of the refused write reached the disk
  for (const auto& entry : std::filesystem::directory_iterator(root() / "f"))
    written += entry.file_size();
  EXPECT_EQ(written, 64u << 10);
}

// Only a reply that carries the file makes a copy: 204 and 205 carry none,
// and 206 carries a part (never asked for). Each fails, and the earlier copy
// stays as it was.
TEST_F(FileActionsTest, AReplyThatDoesNotCarryTheWholeFileNeverReplacesACopy) {
  const std::string path = "/desktop/stowbay/files/f4/download";
  const auto copy = root() / "f4" / "a.txt";
  service.on("GET", path, CannedReply::text(200, "the good copy"));
  ASSERT_TRUE(answers(open("f4", "a.txt"), Json(copy.string()).dump()));

  CannedReply partial = CannedReply::text(206, "good c");
  // Announces 6 of 13 bytes, 13 being the length of the good copy. The body itself arrives
  // complete, so only the status can reveal that it is a part.
  partial.headers.emplace_back("Content-Range", "bytes 0-5/13");
  const std::pair<CannedReply, std::string> cases[] = {
      {partial, "Download failed: HTTP 206 (the reply is not the whole file)"},
      {CannedReply::text(204, ""), "Download failed: HTTP 204 (the reply carries no file)"},
      {CannedReply::text(205, ""), "Download failed: HTTP 205 (the reply carries no file)"},
  };
  for (const auto& [reply, error] : cases) {
    SCOPED_TRACE(reply.status);
    service.on("GET", path, reply);
    EXPECT_TRUE(fails_with(open("f4", "a.txt"), error));
    EXPECT_EQ(read_file(copy), "the good copy");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root() / "f4"), {}), 1);
  }
  // Another 2xx that carries a body is the file.
  service.on("GET", path, CannedReply::text(203, "a newer copy"));
  EXPECT_TRUE(answers(open("f4", "a.txt"), Json(copy.string()).dump()));
  EXPECT_EQ(read_file(copy), "a newer copy");
}

// A reply that ends with its connection cannot show that the file came
// whole: it may make a first copy, never replace one.
TEST_F(FileActionsTest, AReplyWithoutAMarkedEndNeverReplacesACopy) {
  const std::string path = "/desktop/stowbay/files/f3/download";
  const auto copy = root() / "f3" / "a.txt";
  // With neither a Content-Length nor chunked coding, the body ends where the connection closes,
  // and a complete reply looks the same as one cut short.
  CannedReply unmarked;
  unmarked.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nfirst";
  service.on("GET", path, unmarked);
  EXPECT_TRUE(answers(open("f3", "a.txt"), Json(copy.string()).dump()));
  EXPECT_EQ(read_file(copy), "first");

  unmarked.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nsec";  // cut short, perhaps
  service.on("GET", path, unmarked);
  EXPECT_TRUE(fails_with(open("f3", "a.txt"),
                         "Read error: request or response body error for url (" +
                             service.base_url() + path +
                             ") (the reply did not mark its end; the earlier copy is kept)"));
  EXPECT_EQ(read_file(copy), "first");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root() / "f3"), {}), 1);

  // The same replacement succeeds once the reply states its length, so it was the unmarked end
  // that blocked it and not the existing copy.
  service.on("GET", path, CannedReply::text(200, "second"));  // with its length
  EXPECT_TRUE(answers(open("f3", "a.txt"), Json(copy.string()).dump()));
  EXPECT_EQ(read_file(copy), "second");
}

TEST(DownloadNames, TheFreeSpaceFigureIsTrueBelowOneMiB) {
  // Figures are rounded up, so 1025 bytes read as 2 KiB. The unit follows the exact size, not the
  // rounded one: 2^20 - 1 bytes is still below one MiB and gives 1024 KiB. MiB is the largest
  // unit, hence 1024 MiB for 2^30.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1023, "1023 bytes"},
      {1024, "1 KiB"},
      {1025, "2 KiB"},
      {512u << 10, "512 KiB"},
      {(1u << 20) - 1, "1024 KiB"},
      {1u << 20, "1 MiB"},
      {(1u << 20) + 1, "2 MiB"},
      {1ull << 30, "1024 MiB"},
  };
  for (auto [bytes, text] : cases) EXPECT_EQ(free_space_figure(bytes), text) << bytes;
}

TEST(DownloadNames, TheFreeSpaceMarginIsATwentiethOfTheDiskAtMostOneGiB) {
  // 800 MiB / 20 = 40 MiB and 10 GiB / 20 = 512 MiB. A twentieth of 4 TiB would be about 205 GiB,
  // so there the 1 GiB cap applies.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 0}, {800ull << 20, 40ull << 20}, {10ull << 30, 512ull << 20}, {4ull << 40, 1ull << 30}};
  for (auto [disk, margin] : cases) EXPECT_EQ(download_free_margin(disk), margin) << disk;
}

// A reply's status is the one on the first line of its head: a header line
// that looks like a status line changes nothing, and the body is the copy.
TEST_F(FileActionsTest, AHeaderLineThatLooksLikeAStatusLineIsOnlyAHeader) {
  const std::string path = "/desktop/stowbay/files/f2/download";
  service.on("GET", path, CannedReply::text(200, "first"));
  ASSERT_TRUE(open("f2", "a.txt").has_value());
  CannedReply hostile;
  // Were the second line taken as the status, the download would fail with 500 and leave "first"
  // in place. The stated length of 6 matches "second", so the reply has a marked end and may
  // replace the copy.
  hostile.raw = "HTTP/1.1 200 OK\r\nHTTP/1.1 500 Oops: x\r\nContent-Length: 6\r\n\r\nsecond";
  service.on("GET", path, hostile);

  auto r = open("f2", "a.txt");

  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(read_file(Json::parse(r->text).get<std::string>()), "second");
}

TEST_F(FileActionsTest, APlantedLinkInPlaceOfThePrivateFolderIsRefused) {
  TempFolder elsewhere;
  // The link leads to a real, writable directory, so following it would work without any error.
  // The empty check at the end shows that nothing was written through it.
  std::filesystem::create_directory_symlink(elsewhere.path(), root());
  service.on("GET", "/desktop/stowbay/files/f/download", CannedReply::text(200, "x"));
  auto r = open("f", "a.txt");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("Temp dir error: ")) << r.error();
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

TEST_F(FileActionsTest, AnOpenPrivateFolderIsClosedAgain) {
  std::filesystem::create_directory(root());
  // Opens the folder to everyone, 0777. The download must narrow an existing folder to 0700 and
  // not only set the mode on one it creates.
  std::filesystem::permissions(root(), std::filesystem::perms::all);
  service.on("GET", "/desktop/stowbay/files/f/download", CannedReply::text(200, ""));
  // A 200 with an empty body is a valid empty file, unlike 204 and 205, which are refused for
  // carrying none.
  EXPECT_TRUE(answers(open("f", "empty.txt"), Json((root() / "f" / "empty.txt").string()).dump()));
  EXPECT_EQ(mode_of(root()), 0700u);
}

TEST_F(FileActionsTest, ShareAndUnshareAnswerTheUpdatedEntry) {
  struct Case {
    const char* command;
    const char* method;
    std::string body;
    int status;
    std::string expected;  // JSON text, or an error
    bool ok;
  };
  // The value of ok is not acted on, since false still answers the entry, but the key must be
  // present or decoding fails. A file that is null or absent decodes well and gives its own error.
  // The status comes first: a 404 is reported without a look at its body.
  const Case cases[] = {
      {"share_stowbay_file", "POST", R"({"ok":true,"file":)" + kEntry + "}", 200, kEntryWritten,
       true},
      {"unshare_stowbay_file", "DELETE", R"({"ok":false,"file":)" + kEntry + "}", 200,
       kEntryWritten, true},
      {"share_stowbay_file", "POST", R"({"ok":true,"file":null})", 200, "No file in response",
       false},
      {"unshare_stowbay_file", "DELETE", R"({"ok":true})", 200, "No file in response", false},
      {"share_stowbay_file", "POST", R"({"file":)" + kEntry + "}", 200,
       "Parse error: error decoding response body", false},
      {"share_stowbay_file", "POST", R"({"error":"nope"})", 404, "API error: HTTP 404", false},
  };
  for (const auto& c : cases) {
    // Without this, the request count and the first request checked below would include those of
    // earlier rows.
    service.clear_requests();
    service.on(c.method, "/desktop/stowbay/files/a b/share",
               CannedReply::text(c.status, c.body, "application/json"));
    auto r = call(c.command, {{"id", "a b"}});
    EXPECT_TRUE(c.ok ? answers(r, c.expected) : fails_with(r, c.expected))
        << c.command << " " << c.body;
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].target, "/desktop/stowbay/files/a%20b/share");
    EXPECT_EQ(service.requests()[0].body, "");
  }
}

TEST_F(FileActionsTest, UnshareAllAnswersTheCount) {
  // An absent count means 0, but one that is present must be a number: null and the string "2" are
  // both decoding errors.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"ok":true,"disabled":3})", "3"},
      {R"({"ok":true})", "0"},
      {R"({"ok":true,"disabled":null})", "Parse error: error decoding response body"},
      {R"({"ok":true,"disabled":"2"})", "Parse error: error decoding response body"},
  };
  for (const auto& [body, expected] : cases) {
    service.on("POST", "/desktop/stowbay/share/disable-all",
               CannedReply::text(200, body, "application/json"));
    auto r = call("unshare_all_stowbay_files");
    EXPECT_TRUE(expected.starts_with("Parse") ? fails_with(r, expected) : answers(r, expected))
        << body;
  }
}

TEST_F(FileActionsTest, DeleteLooksAtTheStatusOnly) {
  service.on("DELETE", "/desktop/stowbay/files/f/1", CannedReply::text(204, ""));
  // The 204 has no body to parse, and the command still answers null.
  EXPECT_TRUE(answers(call("delete_stowbay_file", {{"id", "f/1"}}), "null"));
  EXPECT_EQ(service.requests()[0].target, "/desktop/stowbay/files/f%2F1");
  service.on("DELETE", "/desktop/stowbay/files/f/1", CannedReply::json(404, {{"error", "x"}}));
  EXPECT_TRUE(fails_with(call("delete_stowbay_file", {{"id", "f/1"}}), "API error: HTTP 404"));
}

TEST_F(FileActionsTest, NothingIsSentWithoutCredentialOrForIdsThatNameNoSegment) {
  const std::pair<const char*, Json> calls[] = {
      {"open_stowbay_file", {{"id", "a"}, {"filename", "b"}}},
      {"share_stowbay_file", {{"id", "a"}}},
      {"unshare_stowbay_file", {{"id", "a"}}},
      {"unshare_all_stowbay_files", Json::object()},
      {"delete_stowbay_file", {{"id", "a"}}},
  };
  for (const auto& [name, args] : calls) {
    if (!args.contains("id")) continue;
    // Percent-encoding cannot protect these. An empty id leaves an empty segment, and URL handling
    // resolves "." and ".." away, so the request would address another path.
    for (const char* id : {"", ".", ".."}) {
      Json bad = args;
      bad["id"] = id;
      auto r = call(name, bad);
      ASSERT_FALSE(r.has_value()) << name;
      EXPECT_TRUE(r.error().starts_with("Invalid id")) << r.error();
    }
  }
  // Cleared only after the id checks, which ran signed in. These calls have good ids, so the
  // missing credential is the sole reason left to refuse them.
  state.auth_token.set(std::nullopt);
  for (const auto& [name, args] : calls)
    EXPECT_TRUE(fails_with(call(name, args), "not_authenticated")) << name;
  EXPECT_TRUE(service.requests().empty());
}

TEST(DownloadNames, LettersAndDigitsOfEveryScriptAreKept) {
  // Invalid UTF-8 is replaced like an unwanted character, one underscore for the stray byte.
  // Numeric signs such as ² and ½ count as digits. The empty name stays empty here; refusing it is
  // left to the download.
  const std::pair<const char*, const char*> names[] = {
      {"report (final).pdf", "report__final_.pdf"},
      {"Ünïcode 文件.txt", "Ünïcode_文件.txt"},
      {"..\\evil.txt", ".._evil.txt"},
      {"x²½Ж-ß_.", "x²½Ж-ß_."},
      {"हिंदी.txt", "हिंदी.txt"},  // vowel signs are alphabetic
      {"e\xcc\x81", "e_"},       // a combining accent is not
      {"bad\xff", "bad_"},
      {"", ""},
  };
  for (auto [in, out] : names) EXPECT_EQ(sanitize_download_file_name(in), out) << in;
}

TEST(DownloadNames, IdsMapToFolderNamesOneToOne) {
  // Escaping the percent sign itself keeps the mapping reversible: x%2Ey becomes x%252Ey and
  // cannot meet x.y. The empty id gets a bare percent sign, which no other id can produce because
  // an escape has two hex digits after it. Escaping works on UTF-8 bytes, so 文 yields three.
  const std::pair<const char*, const char*> ids[] = {
      {"a/b c", "a%2Fb%20c"}, {"x.y", "x%2Ey"},    {"x/y", "x%2Fy"},  {"x_y", "x_y"},
      {"x%2Ey", "x%252Ey"},   {"..", "%2E%2E"},    {".", "%2E"},      {"", "%"},
      {"A-z_09", "A-z_09"},   {"文", "%E6%96%87"}, {"a\\b", "a%5Cb"},
  };
  for (auto [in, out] : ids) EXPECT_EQ(download_folder_name(in), out) << in;
}

}  // namespace
}  // namespace qv::test
