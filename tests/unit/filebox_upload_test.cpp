// upload_to_stowbay against the service double: what the service receives,
// the progress events and their order, and the per-file failures.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "filebox/announced_files.hpp"
#include "filebox/unique_fd.hpp"
#include "filebox/upload_file_rules.hpp"
#include "support/command_fixture.hpp"
#include "support/temp_folder.hpp"

namespace qv::test {
namespace {

constexpr char kUpload[] = "/desktop/stowbay/upload";

// A file that fails does not fail the command: the answer still has a value, and the fault stands
// in its "failed" list. The tests therefore check has_value() first and then look inside the text.
// Only a missing credential at the start turns the whole call into an error.
class UploadTest : public CommandTest {
 protected:
  UploadTest() { sign_in(); }

  CommandResult upload(const std::vector<std::string>& paths) {
    return call("upload_to_stowbay", {{"paths", paths}});
  }

  // The progress events as parsed values.
  std::vector<Json> progress() const {
    std::vector<Json> out;
    for (const auto& [name, payload] : events.events()) {
      EXPECT_EQ(name, "stowbay-upload-progress");
      out.push_back(Json::parse(payload));
    }
    return out;
  }

  // The stored name differs from the local names used in the tests, which shows whose name ends up
  // in the result. The size is a string here and must come out as a number.
  static CannedReply entry(const std::string& id) {
    return CannedReply::json(200, {{"ok", true},
                                   {"files",
                                    {{{"id", id},
                                      {"filename", "stored.pdf"},
                                      {"file_size", "5"},
                                      {"file_size_formatted", "5 B"},
                                      {"mime_type", "application/pdf"}}}}});
  }
  void reply_with_entry(const std::string& id) { service.on("POST", kUpload, entry(id)); }

  TempFolder dir;
};

TEST_F(UploadTest, SendsTheFileAsOneStreamedMultipartPart) {
  reply_with_entry("f1");
  write_file(dir / "Report.PDF", "hello");

  auto r = upload({(dir / "Report.PDF").string()});

  // The result carries the service's name, stored.pdf, while the part that was sent carries the
  // local one, Report.PDF.
  EXPECT_TRUE(
      answers(r, R"({"ok":true,"uploaded":[{"id":"f1","filename":"stored.pdf","file_size":5,)"
                 R"("file_size_formatted":"5 B","mime_type":"application/pdf"}],"failed":[]})"));
  auto sent = service.requests_to("POST", kUpload);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-123");
  EXPECT_NE(sent[0].header("accept"), "application/json");  // none of the JSON client's headers
  EXPECT_TRUE(
      sent[0].header("content-type").value_or("").starts_with("multipart/form-data; boundary="));
  ASSERT_EQ(sent[0].parts.size(), 1u);
  EXPECT_EQ(sent[0].parts[0].name, "files");
  EXPECT_EQ(sent[0].parts[0].filename, "Report.PDF");
  // The extension is matched without regard to case, so .PDF gives the same type as .pdf.
  EXPECT_EQ(sent[0].parts[0].content_type, "application/pdf");
  EXPECT_EQ(sent[0].parts[0].size, 5u);
  EXPECT_EQ(sent[0].parts[0].head, "hello");
}

TEST_F(UploadTest, StartedThenCompletedBeforeTheAnswer) {
  reply_with_entry("f9");
  write_file(dir / "a.txt", "abc");
  std::string path = (dir / "a.txt").string();

  // How many events had been emitted when the answer was given.
  std::promise<std::size_t> events_at_answer;
  // An error sets 0 instead of a count, so a failed command cannot be mistaken for two events.
  dispatch(ctx, "upload_to_stowbay", Json{{"paths", {path}}},
           [&](CommandResult r) { events_at_answer.set_value(r ? events.events().size() : 0); });
  EXPECT_EQ(events_at_answer.get_future().get(), 2u);

  auto e = progress();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(
      events.events()[0].second,
      R"({"path":")" + path +
          R"(","filename":"a.txt","status":"started","index":0,"total":1,"error":null,"file_id":null})");
  EXPECT_EQ(
      events.events()[1].second,
      R"({"path":")" + path +
          R"(","filename":"a.txt","status":"completed","index":0,"total":1,"error":null,"file_id":"f9"})");
}

TEST_F(UploadTest, AMixOfGoodAndFailingFilesGoesOnPastEachFailure) {
  reply_with_entry("ok-id");
  write_file(dir / "one.txt", "1");
  write_file(dir / "two.csv", "2,2");
  std::filesystem::create_directory(dir / "folder");
  // A path with a NUL byte must not be taken for the path before the NUL.
  std::vector<std::string> paths = {
      (dir / "one.txt").string(), (dir / "missing.txt").string(),
      (dir / "folder").string(),  "",
      (dir / "two.csv").string(), (dir / "one.txt").string() + std::string(1, '\0') + "x"};

  auto r = upload(paths);

  ASSERT_TRUE(r.has_value());
  auto result = Json::parse(r->text);
  // One failed file is enough to make ok false, although two others were uploaded.
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["uploaded"].size(), 2u);
  ASSERT_EQ(result["failed"].size(), 4u);
  EXPECT_EQ(result["failed"][0]["path"], paths[1]);
  EXPECT_EQ(result["failed"][0]["error"], "Cannot read file: No such file or directory");
  EXPECT_EQ(result["failed"][1]["error"], "Not a regular file");
  EXPECT_EQ(result["failed"][2]["path"], "");
  EXPECT_EQ(result["failed"][3]["error"], "Cannot read file: Invalid argument");

  auto e = progress();
  // Six paths with two events each, whether the file is sent or not.
  ASSERT_EQ(e.size(), 12u);
  const char* statuses[] = {"completed", "failed", "failed", "failed", "completed", "failed"};
  // Events come in pairs: for the file at position i, number 2i is its start and 2i+1 its outcome.
  // The missing file at position 1 thus has its error in event 3, and the empty path at position 3
  // starts with event 6.
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(e[2 * i]["status"], "started");
    EXPECT_EQ(e[2 * i + 1]["status"], statuses[i]);
    EXPECT_EQ(e[2 * i]["index"], i);
    EXPECT_EQ(e[2 * i + 1]["index"], i);
    EXPECT_EQ(e[2 * i + 1]["total"], 6);
  }
  EXPECT_EQ(e[3]["error"], result["failed"][0]["error"]);
  EXPECT_EQ(e[6]["filename"], "file");  // the empty path has no name of its own
  auto sent = service.requests_to("POST", kUpload);
  // The files that could not be opened never reach the service, so the second request is the one
  // for two.csv.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].parts[0].content_type, "text/csv");
}

TEST_F(UploadTest, ServerAnswersBecomeThePerFileTexts) {
  write_file(dir / "f.bin", "x");
  std::string path = (dir / "f.bin").string();
  struct Case {
    CannedReply reply;
    std::string error;  // empty: uploaded
  };
  // A redirect that curl would follow with a GET and no file is a failure,
  // however well the new place answers.
  auto moved = [](int status) {
    CannedReply r = CannedReply::text(status, "");
    r.headers.emplace_back("Location", "/desktop/stowbay/elsewhere");
    return r;
  };
  // If the redirect were followed, this entry would make the file look uploaded under the id
  // "ghost", though its bytes never arrived.
  service.on("GET", "/desktop/stowbay/elsewhere", entry("ghost"));
  const std::string redirect_error =
      "Network error: error following redirect for url (" + service.base_url() + kUpload + ")";
  // Both 401 and 403 give the credential error. For other error statuses the body is quoted, cut
  // to 200 characters: 5000 letters become 200. The body is decoded by the charset of its content
  // type, so byte E9 in ISO-8859-1 reads as é; without a charset the invalid byte FF becomes the
  // replacement character, EF BF BD in UTF-8. A 200 whose body does not read as the expected
  // record is a failure too.
  const Case cases[] = {
      {moved(301), redirect_error},
      {moved(302), redirect_error},
      {moved(303), redirect_error},
      {CannedReply::json(403, {{"error", "no"}}), "not_authenticated"},
      {CannedReply::json(401, {}), "not_authenticated"},
      {CannedReply::text(500, std::string(5000, 'e')),
       "Server error: HTTP 500 (" + std::string(200, 'e') + ")"},
      {CannedReply::text(502, ""), "Server error: HTTP 502 ()"},
      {CannedReply::text(503, "caf\xe9", "text/plain; charset=iso-8859-1"),
       "Server error: HTTP 503 (café)"},
      {CannedReply::text(500, "bad \xff byte"), "Server error: HTTP 500 (bad \xef\xbf\xbd byte)"},
      {CannedReply::json(200, {{"ok", true}, {"files", {{{"id", "x"}}}}}),
       "Parse error: error decoding response body"},
      {CannedReply::text(200, "not json"), "Parse error: error decoding response body"},
      {CannedReply::json(200, {{"ok", true}, {"files", "x"}}),
       "Parse error: error decoding response body"},
  };
  for (const auto& c : cases) {
    // The reply set here takes the place of the one from the round before.
    service.on("POST", kUpload, c.reply);
    auto r = upload({path});
    ASSERT_TRUE(r.has_value());
    auto result = Json::parse(r->text);
    ASSERT_EQ(result["failed"].size(), 1u) << c.error;
    EXPECT_EQ(result["failed"][0]["error"], c.error);
  }
  EXPECT_EQ(state.auth_token.copy(), "tok-123");  // a refused upload signs nobody out
}

TEST_F(UploadTest, AReplyOfOnlyOkCountsAsUploadedUnderTheLocalName) {
  // The status decides, not the body's ok: a 200 with "ok": false still counts as uploaded. With
  // no entry in the reply the id is empty and the name is the local one.
  service.on("POST", kUpload, CannedReply::json(200, {{"ok", false}}));
  write_file(dir / "n.txt", "x");
  EXPECT_TRUE(answers(upload({(dir / "n.txt").string()}),
                      R"({"ok":true,"uploaded":[{"id":"","filename":"n.txt","file_size":null,)"
                      R"("file_size_formatted":null,"mime_type":null}],"failed":[]})"));
  // The missing id is an empty string in the result but null in the completed event.
  EXPECT_EQ(progress()[1]["file_id"], nullptr);
}

TEST_F(UploadTest, TransportFailureIsANetworkError) {
  CannedReply drop;
  drop.drop = true;
  service.on("POST", kUpload, drop);
  write_file(dir / "n.txt", "x");
  auto r = upload({(dir / "n.txt").string()});
  // Even a broken connection is reported for the file it hit, and the command itself succeeds.
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(Json::parse(r->text)["failed"][0]["error"],
            "Network error: error sending request for url (" + service.base_url() + kUpload + ")");
}

// A server that takes a request's head and then, before it reads any
// further, lets the test change the file being sent: the client cannot have
// read the file much past what the connection holds.
TEST_F(UploadTest, AFileThatShrinksWhileItIsSentFailsForThatCause) {
  const auto file = dir / "big.bin";
  write_file(file, "start");
  // 64 MiB is far more than the socket buffers hold, so the client is still reading the file when
  // the server has seen the head.
  std::filesystem::resize_file(file, 64u << 20);
  // A bare socket is used because the test has to act between the head and the rest of the body.
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  // The port stays zero, which lets the kernel choose a free one; getsockname writes the chosen
  // port back into addr, where the base URL takes it from.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  ScopedEnv base("DESKTOP_QV_BASE_URL", "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));

  std::thread server([&] {
    UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    std::string head;
    char buffer[4096];
    ssize_t n = 0;
    // The blank line ends the head. A receive may bring some of the body along, which does no
    // harm, and a closed connection ends the loop because n is then 0 or less.
    while (head.find("\r\n\r\n") == std::string::npos &&
           (n = ::recv(connection.get(), buffer, sizeof buffer, 0)) > 0) {
      head.append(buffer, static_cast<std::size_t>(n));
    }
    // The upload began with a length of 64 MiB; from here on the file ends at 32 MiB, so the
    // client meets the end of the file with half the bytes still owed.
    std::filesystem::resize_file(file, 32u << 20);
    // The rest has to be read and thrown away. Otherwise the client would block on a full
    // connection and never get to the place where the file now ends.
    while (::recv(connection.get(), buffer, sizeof buffer, 0) > 0) {
    }
  });
  auto r = upload({file.string()});
  ::shutdown(listener.get(), SHUT_RDWR);  // ends a wait for a connection that never came
  // The thread is joined before the assertions, since a failed ASSERT returns from the test and
  // destroying a joinable std::thread ends the program.
  server.join();

  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(Json::parse(r->text)["failed"][0]["error"],
            "Cannot read file: it became shorter while it was being sent");
}

// A file that changes while it is sent (here cut short and grown back to its
// length, as a rewrite in place does) fails saying so, and the request is
// cut before its end, so the service never takes it. The change is made at
// the first read of the file, long before its last byte.
TEST_F(UploadTest, AFileThatChangesWhileItIsSentIsNotSent) {
  reply_with_entry("never");
  const auto file = dir / "growing.bin";
  // The size, 256 MiB, gives the changer time: the first read is noticed long before the last one
  // is made.
  constexpr std::uintmax_t kSize = 256u << 20;
  write_file(file, "start");
  std::filesystem::resize_file(file, kSize);  // sparse: no disk used
  // The watch is in place before the upload starts, so the first read cannot be missed. IN_ACCESS
  // reports reads.
  UniqueFd notify(::inotify_init1(IN_CLOEXEC));
  ASSERT_GE(::inotify_add_watch(notify.get(), file.c_str(), IN_ACCESS), 0);
  std::thread changer([&] {
    // The kernel writes inotify_event records into the buffer, so it needs their alignment.
    alignas(inotify_event) char buffer[4096];
    // This blocks until the upload has read from the file for the first time.
    if (::read(notify.get(), buffer, sizeof buffer) <= 0) return;
    // Cutting off 64 KiB and growing back leaves the length at 256 MiB, so a comparison of sizes
    // alone would see no change.
    std::filesystem::resize_file(file, kSize - (64u << 10));
    std::filesystem::resize_file(file, kSize);
  });

  auto r = upload({file.string()});
  // Joined before the assertions, as an early return with the thread still joinable would end the
  // program.
  changer.join();

  ASSERT_TRUE(r.has_value()) << r.error();
  auto result = Json::parse(r->text);
  ASSERT_EQ(result["failed"].size(), 1u) << r->text;
  EXPECT_EQ(result["failed"][0]["error"], "Not sent: the file changed while it was being sent");
  EXPECT_TRUE(service.requests_to("POST", kUpload).empty());
}

// A path inside a listed watched folder is sent under the watched-folder
// rule whoever names it and whether or not it was announced (or was, and
// was forgotten): no link at any step, a regular file with one name.
TEST_F(UploadTest, APathInsideAWatchedFolderNeverFollowsALink) {
  // Holds the file that the links lead to. Its text would show up in a recorded part if one of
  // them were followed.
  TempFolder outside;
  write_file(outside / "id_rsa", "secret key");
  const auto w = dir / "watched";
  std::filesystem::create_directory(w);
  // The list is set directly, without the watch command, so no watcher runs and the record of
  // announced files holds just what the test puts there.
  state.watched_folders.set({{w.string(), false}});
  write_file(w / "plain.txt", "plain");
  std::filesystem::create_symlink(outside / "id_rsa", w / "link.jpg");
  std::filesystem::create_symlink(outside / "id_rsa", w / "evicted.jpg");
  std::filesystem::create_directory_symlink(outside.path(), w / "sub");
  // A hard link is no symbolic link: opening it follows nothing, and only the number of names of
  // the inode gives it away.
  std::filesystem::create_hard_link(outside / "id_rsa", w / "holiday.jpg");
  // Announced once, then pushed out of the record by later announcements.
  state.announced_files->remember((w / "evicted.jpg").string(), {1, 1, 1, 1});
  // Each path is new, so after kMaxPaths of them the one remembered first has been pushed out.
  for (std::size_t i = 0; i < AnnouncedFiles::kMaxPaths; ++i)
    state.announced_files->remember("/elsewhere/" + std::to_string(i), {1, 2, 1, 1});
  ASSERT_FALSE(state.announced_files->find((w / "evicted.jpg").string()).has_value());
  reply_with_entry("ok");

  const std::string link_text =
      "Not sent: the file that arrived in the watched folder was replaced by a symbolic link";
  // The third path has its link at a folder in the middle, not at the end. The fourth enters by
  // way of another folder and "..", the fifth through a double slash, "." and "..": the rule must
  // apply to where a path leads, since comparing its text with the watched folder's would miss
  // these. The plain file shows that the rule does not block ordinary ones.
  const std::pair<std::string, std::string> cases[] = {
      {(w / "link.jpg").string(), link_text},
      {(w / "evicted.jpg").string(), link_text},
      {(w / "sub" / "id_rsa").string(), link_text},
      {(outside / ".." / dir.path().filename() / "watched" / "link.jpg").string(), link_text},
      {dir.str() + "//watched/./x/../link.jpg", link_text},
      {(w / "holiday.jpg").string(),
       "Not sent: this file in the watched folder has more than one name (a hard link)"},
      {(w / "plain.txt").string(), ""},
  };
  for (const auto& [path, error] : cases) {
    auto r = upload({path});
    ASSERT_TRUE(r.has_value());
    auto failed = Json::parse(r->text)["failed"];
    if (error.empty()) {
      EXPECT_TRUE(failed.empty()) << path << " " << r->text;
    } else {
      ASSERT_EQ(failed.size(), 1u) << path;
      EXPECT_EQ(failed[0]["error"], error) << path;
    }
  }
  // Of the seven paths only plain.txt is sent, and its content proves which file was read.
  auto sent = service.requests_to("POST", kUpload);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].parts[0].head, "plain");
}

// An announced file is known by when it was made as well as by its inode: a
// file made again at the same path is not it, even with the same inode
// number.
TEST_F(UploadTest, AFileMadeAgainIsNotTheAnnouncedOneEvenWithItsInodeNumber) {
  reply_with_entry("ok");
  const auto w = dir / "watched";
  std::filesystem::create_directory(w);
  state.watched_folders.set({{w.string(), false}});
  const std::string path = (w / "photo.jpg").string();
  write_file(path, "first");
  // The identity has to be taken now, because the file is removed next. The flag asks about the
  // path itself, not about what a link there points to.
  auto first = file_status_at(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, nullptr);
  ASSERT_TRUE(first.has_value());
  std::filesystem::remove(path);
  write_file(path, "second");
  auto second = file_status_at(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, nullptr);
  ASSERT_TRUE(second.has_value());
  // Whether or not the file system gave the inode number again, the
  // announced identity carries it as a reuse would.
  FileIdentity announced = first->identity;
  announced.device = second->identity.device;
  announced.inode = second->identity.inode;
  // If both files had been given the same time, the two identities would be equal and the upload
  // below would prove nothing.
  ASSERT_NE(announced, second->identity);
  state.announced_files->remember(path, announced);

  auto r = upload({path});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(Json::parse(r->text)["failed"][0]["error"],
            "Not sent: this is no longer the file that arrived in the watched folder");
  EXPECT_TRUE(service.requests_to("POST", kUpload).empty());
}

TEST_F(UploadTest, SizeLimitIsFiveHundredMebibytes) {
  reply_with_entry("big");
  // 500 × 1024 × 1024 is 524288000. A file of exactly that size is still sent; one byte more is
  // refused.
  for (auto [name, size] :
       {std::pair{"limit.bin", 524'288'000L}, std::pair{"over.bin", 524'288'001L}}) {
    write_file(dir / name, "");
    ASSERT_EQ(::truncate((dir / name).c_str(), size), 0);  // sparse: no disk used
  }
  // The file over the limit is refused without a request, so the service records a single one.
  auto r = upload({(dir / "limit.bin").string(), (dir / "over.bin").string()});
  ASSERT_TRUE(r.has_value());
  auto result = Json::parse(r->text);
  EXPECT_EQ(result["uploaded"].size(), 1u);
  EXPECT_EQ(result["failed"][0]["error"], "File too large (524288001 bytes, max 500 MB)");
  auto sent = service.requests_to("POST", kUpload);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].parts[0].size, 524'288'000u);
}

TEST_F(UploadTest, EmptyFilesAndOddNamesMakeWellFormedRequests) {
  reply_with_entry("z");
  // Quotes, line breaks and backslashes have a meaning in the header that carries the part's name,
  // and the last name is not ASCII. An unescaped one could break the request apart.
  std::vector<std::string> names = {"empty.txt", "quote\"d.txt", "new\nline.txt", "back\\slash.txt",
                                    "ünï 文件.txt"};
  std::vector<std::string> paths;
  for (const auto& name : names) {
    write_file(dir / name, name == "empty.txt" ? "" : "data");
    paths.push_back((dir / name).string());
  }
  auto r = upload(paths);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(Json::parse(r->text)["failed"].size(), 0u) << r->text;
  auto sent = service.requests_to("POST", kUpload);
  // One request for each name, in the same order as the list, so sent[3] is the name with the
  // backslash.
  ASSERT_EQ(sent.size(), names.size());
  EXPECT_EQ(sent[0].parts[0].size, 0u);
  EXPECT_EQ(sent[3].parts[0].filename, "back\\slash.txt");
  // Starts at 1 because the first file is the empty one. A size of 4 for the others shows that the
  // name did not spill over into the content.
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i].parts[0].size, 4u);
  // The path stands in the event as well, so the quote and the line break must be escaped there
  // too.
  for (const auto& [name, payload] : events.events()) EXPECT_TRUE(Json::accept(payload)) << payload;
}

// Signing out wins: the files not yet started when the session ends are not
// sent with its credential; they fail as without one.
TEST_F(UploadTest, NoFileIsSentAfterASignOut) {
  write_file(dir / "a", "a");
  std::string a = (dir / "a").string();
  // The request is already on record when this handler runs. A count of 2 therefore means that the
  // second file is being sent while the session is cleared.
  service.on("POST", kUpload, [&](const testing::RecordedRequest&) {
    if (service.requests_to("POST", kUpload).size() == 2) {
      EXPECT_TRUE(call("clear_session"));
    }
    return entry("u");
  });

  auto r = upload({a, a, a, a, a});

  ASSERT_TRUE(r.has_value());
  auto result = Json::parse(r->text);
  // The second file had already left and still counts as uploaded; the credential is looked at
  // again before each of the remaining three.
  EXPECT_EQ(result["uploaded"].size(), 2u);
  ASSERT_EQ(result["failed"].size(), 3u);
  for (const auto& failed : result["failed"]) EXPECT_EQ(failed["error"], "not_authenticated");
  EXPECT_EQ(service.requests_to("POST", kUpload).size(), 2u);
  auto e = progress();
  ASSERT_EQ(e.size(), 10u);  // still "started", then the outcome, for every file
  EXPECT_EQ(e[9]["status"], "failed");
  EXPECT_EQ(e[9]["error"], "not_authenticated");
}

TEST_F(UploadTest, NothingWithoutCredentialAndNothingForNoPaths) {
  // An empty list succeeds at once and emits nothing, which the check for no events at the end
  // covers as well.
  EXPECT_TRUE(answers(upload({}), R"({"ok":true,"uploaded":[],"failed":[]})"));
  state.auth_token.set(std::nullopt);
  // Without a credential at the start the command fails as a whole: no file gets a "started" event
  // or an entry of its own. This differs from a sign-out halfway, where the rest fail one by one.
  EXPECT_TRUE(fails_with(upload({"/etc/hostname"}), "not_authenticated"));
  EXPECT_TRUE(events.events().empty());
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(UploadTest, CallsAtTheSameTimeKeepTheirOwnPositions) {
  reply_with_entry("c");
  write_file(dir / "a", "a");
  std::string a = (dir / "a").string();
  // Both calls share one context and one event record, so their events may interleave in any
  // order.
  std::thread other([&] { upload({a, a, a}); });
  upload({a, a});
  other.join();
  // The total tells which call an event belongs to. A position kept in common would run up to 4
  // and break the bound for at least one of the calls.
  for (const auto& e : progress()) {
    EXPECT_TRUE(e["total"] == 3 || e["total"] == 2);
    EXPECT_LT(e["index"].get<int>(), e["total"].get<int>());
  }
  // Two events for each of the 3 + 2 files.
  EXPECT_EQ(progress().size(), 10u);
}

TEST(UploadFileRules, NameIsTheLastComponentBySlash) {
  // Trailing slashes and "." components are passed over, while a path that ends in ".." or has no
  // component gets the name "file". A backslash is an ordinary character here, so the Windows path
  // stays whole.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/report.pdf", "report.pdf"},
      {"dir/sub/", "sub"},
      {"a/./", "a"},
      {"a/b/..", "file"},
      {"", "file"},
      {"/", "file"},
      {"C:\\Users\\x.txt", "C:\\Users\\x.txt"},
      {"./x", "x"},
  };
  for (auto [path, name] : cases) EXPECT_EQ(upload_file_name(path), name) << path;
}

TEST(UploadFileRules, ContentTypeFromTheSystemTableByExtension) {
  // What counts is the part after the last dot: backup.tar.gz is gzip. A dot at the start makes no
  // extension, and neither does one at the end; these, like unknown extensions, give the general
  // binary type.
  const std::pair<const char*, const char*> cases[] = {
      {"Report.PDF", "application/pdf"},
      {"a.png", "image/png"},
      {"a.csv", "text/csv"},
      {"backup.tar.gz", "application/gzip"},
      {"notes", "application/octet-stream"},
      {".profile", "application/octet-stream"},
      {"data.xyz123", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {"Makefile", "application/octet-stream"},
  };
  for (auto [name, type] : cases) EXPECT_EQ(upload_content_type(name), type) << name;
}

}  // namespace
}  // namespace qv::test
