// The watched-folder list: its three commands, its file in a private HOME,
// and the start-up load and restore across a simulated restart.
#include <atomic>
#include <future>
#include <thread>

#include "filebox/folder_watcher.hpp"
#include "filebox/watched_folders_file.hpp"
#include "filebox/watched_folders_store.hpp"
#include "support/command_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace qv::test {
namespace {

class WatchedFoldersTest : public CommandTest {
 protected:
  // This body runs before the members are destroyed, so the watcher stops and the queued writes
  // finish while HOME still names the private folder. Left to the base class, a late write could
  // land in the real home.
  ~WatchedFoldersTest() override {
    state.folder_watcher.set(nullptr);
    state.watched_folders_store->flush();
  }

  CommandResult watch(const std::string& path, bool recursive = true) {
    return call("watch_folder", {{"req", {{"path", path}, {"recursive", recursive}}}});
  }
  CommandResult unwatch(const std::string& path) {
    return call("unwatch_folder", {{"path", path}});
  }
  std::filesystem::path file() const { return home / ".quorvane" / "watched_folders.json"; }
  std::filesystem::path backup() const { return file().string() + ".bak"; }
  // The file once the writes queued so far are done.
  std::string file_text(AppState& of) {
    of.watched_folders_store->flush();
    return read_file(file());
  }
  std::string file_text() { return file_text(state); }
  // A state as start-up makes it from the file.
  static std::unique_ptr<AppState> started() {
    auto loaded = load_watched_folders();
    return std::make_unique<AppState>(std::move(loaded.folders), std::move(loaded.not_replaceable));
  }
  // No watcher at all counts as not watching, so this can also be asked after the last folder is
  // gone.
  bool watching(const std::string& path) {
    return state.folder_watcher.with([&](auto& w) { return w && w->is_watching(path); });
  }
  // The payload of the last "watched-folders-changed" event.
  std::string last_states() const {
    // Later events overwrite earlier ones; the text stays empty if none was emitted.
    std::string last;
    for (const auto& [name, payload] : events.events())
      if (name == "watched-folders-changed") last = payload;
    return last;
  }
  static std::string listed(const std::string& path, bool recursive) {
    return Json::array({{{"path", path}, {"recursive", recursive}}}).dump();
  }

  // The order matters: home_env reads home when it is built, and as members are destroyed in
  // reverse, HOME is restored before the folder goes away.
  TempFolder home;
  ScopedEnv home_env{"HOME", home.str()};
  TempFolder folders;
};

TEST_F(WatchedFoldersTest, WatchListsPersistsAndAnswers) {
  std::string a = folders.str();
  EXPECT_TRUE(answers(watch(a, false), Json("Now watching: " + a).dump()));
  EXPECT_EQ(file_text(), R"([{"path":")" + a + R"(","recursive":false}])");
  // The file is readable and writable for its owner alone, mode 0600.
  EXPECT_EQ(std::filesystem::status(file()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_TRUE(watching(a));
  EXPECT_TRUE(answers(call("get_watched_folders"), Json::array({a}).dump()));

  // Watching it again changes nothing, not even the file.
  file_text();
  // With the file gone, any write by the next command would bring it back, even one with the same
  // content.
  std::filesystem::remove(file());
  // This asks for sub-folders, while the folder is listed without them. As it is being watched
  // already, the listed setting stays.
  EXPECT_TRUE(answers(watch(a), Json("Already watching: " + a).dump()));
  file_text();
  EXPECT_FALSE(std::filesystem::exists(file()));

  // Another spelling of the same folder is the same entry: the real path is
  // listed.
  EXPECT_TRUE(answers(watch(a + "/./"), Json("Already watching: " + a).dump()));
  EXPECT_TRUE(answers(call("get_watched_folders"), Json::array({a}).dump()));
}

TEST_F(WatchedFoldersTest, WatchFailuresChangeNothing) {
  std::string missing = folders.str() + "/missing";
  EXPECT_TRUE(fails_with(watch(missing), "Path does not exist: " + missing));
  // Cut at the NUL, this would be the name of a folder that exists. The whole text is checked, and
  // the message repeats it in full.
  std::string cut = folders.str() + std::string(1, '\0') + "x";
  EXPECT_TRUE(fails_with(watch(cut), "Path does not exist: " + cut));
  EXPECT_TRUE(answers(call("get_watched_folders"), "[]"));
  file_text();
  EXPECT_FALSE(std::filesystem::exists(file()));
  // The watcher is created on demand, and a refused path must not create one.
  EXPECT_FALSE(state.folder_watcher.with([](auto& w) { return w != nullptr; }));
  EXPECT_TRUE(fails_with(call("watch_folder", {{"req", {{"path", "x"}, {"recursive", "true"}}}}),
                         "invalid args `req` for command `watch_folder`: invalid type: string "
                         "\"true\", expected a boolean"));
}

TEST_F(WatchedFoldersTest, UnwatchingTheLastFolderDropsTheWatcher) {
  std::string a = folders.str();
  ASSERT_TRUE(watch(a).has_value());
  // Unwatching a folder that is not listed gets the usual answer, but leaves the list, the file
  // and the watcher as they are.
  EXPECT_TRUE(answers(unwatch("/never/listed"), Json("Stopped watching: /never/listed").dump()));
  EXPECT_EQ(file_text(), listed(a, true));
  EXPECT_TRUE(watching(a));

  EXPECT_TRUE(answers(unwatch(a), Json("Stopped watching: " + a).dump()));
  EXPECT_EQ(file_text(), "[]");
  // The pointer itself is null again, so the watch command that follows has to create a new
  // watcher.
  EXPECT_FALSE(state.folder_watcher.with([](auto& w) { return w != nullptr; }));

  ASSERT_TRUE(watch(a).has_value());
  EXPECT_TRUE(watching(a));  // a fresh watcher
}

TEST_F(WatchedFoldersTest, AListedFolderThatIsNotWatchedIsWatchedAgain) {
  // As after a start-up whose watcher could not be created: listed, no watcher.
  std::string a = folders.str();
  AppState restarted({{a, true}});
  // A second state beside the fixture's own; events, app and runtime are shared, so its events
  // land in the same record.
  CommandContext rctx{restarted, events, app, runtime};
  // The lambda is called on the spot. It goes through dispatch with the other context, because
  // call() would reach the fixture's state, and the future waits for the answer.
  auto r = [&] {
    std::promise<CommandResult> answer;
    dispatch(rctx, "watch_folder", Json{{"req", {{"path", a}, {"recursive", true}}}},
             [&](CommandResult x) { answer.set_value(std::move(x)); });
    return answer.get_future().get();
  }();
  // Being listed is not enough for "Already watching": the answer depends on the watcher, and here
  // there is none yet.
  EXPECT_TRUE(answers(r, Json("Now watching: " + a).dump()));
  EXPECT_TRUE(restarted.folder_watcher.with([&](auto& w) { return w && w->is_watching(a); }));
  EXPECT_EQ(restarted.watched_folders.copy().size(), 1u);
  // The fixture's destructor clears only its own state, so the watcher of this one is dropped by
  // hand.
  restarted.folder_watcher.set(nullptr);
}

TEST_F(WatchedFoldersTest, AFolderDeletedAndMadeAgainIsWatchedAgainAsNowAsked) {
  std::filesystem::create_directory(folders / "w");
  const std::string w = (folders / "w").string();
  ASSERT_TRUE(watch(w, true).has_value());
  std::filesystem::remove(w);
  // The deletion is noticed at some later moment. Watching the new folder before that could be
  // answered with "Already watching".
  ASSERT_TRUE(eventually([&] { return !watching(w); }));
  // The sub-folder is there to be counted: a recursive watch would hold two watches, w and sub,
  // instead of the one expected below.
  std::filesystem::create_directories(folders / "w" / "sub");
  // Watched again without its sub-folders: the list, the file and so the
  // next start follow.
  EXPECT_TRUE(answers(watch(w, false), Json("Now watching: " + w).dump()));
  EXPECT_TRUE(watching(w));
  EXPECT_EQ(file_text(), listed(w, false));  // still listed once
  EXPECT_EQ(state.folder_watcher.with([](auto& x) { return x->watch_count(); }), 1u);
  state.folder_watcher.set(nullptr);
  auto restarted = started();
  EXPECT_EQ(restarted->watched_folders.copy(), (std::vector<WatchedFolder>{{w, false}}));
}

// A listed folder that cannot be watched at start-up stays listed, shown as
// not watched with the reason, and the file keeps it: the page offers to
// watch it again. A folder replaced by a link is not watched through it.
TEST_F(WatchedFoldersTest, ARestartWatchesWhatItCanAndShowsWhyTheRestIsNot) {
  TempFolder outside;
  write_file(outside / "id_new", "a key");
  for (const char* name : {"kept", "gone", "linked"})
    std::filesystem::create_directory(folders / name);
  const std::string kept = (folders / "kept").string(), gone = (folders / "gone").string(),
                    linked = (folders / "linked").string();
  for (const auto& path : {kept, gone, linked}) ASSERT_TRUE(watch(path, false).has_value());
  state.folder_watcher.set(nullptr);  // the process ends
  std::filesystem::remove(gone);
  std::filesystem::remove(linked);
  std::filesystem::create_directory_symlink(outside.path(), linked);
  // Taken after the folders were changed but before the restart, so the comparison later on shows
  // that the restore writes nothing different.
  const std::string before = file_text();

  auto restarted = started();
  CommandContext rctx{*restarted, events, app, runtime};
  restore_folder_watcher(rctx, rctx.files);

  // The states keep the order of the list, and folders that could not be watched keep their place
  // in it.
  const Json states = Json::array({
      {{"path", kept}, {"watching", true}, {"problem", nullptr}},
      {{"path", gone}, {"watching", false}, {"problem", "The folder is missing"}},
      {{"path", linked},
       {"watching", false},
       {"problem", "The path now leads through a symbolic link"}},
  });
  EXPECT_EQ(last_states(), states.dump());
  auto answer = [&](const char* command) {
    std::promise<CommandResult> out;
    dispatch(rctx, command, Json::object(), [&](CommandResult x) { out.set_value(std::move(x)); });
    return out.get_future().get();
  };
  EXPECT_TRUE(answers(answer("get_watched_folder_states"), states.dump()));
  EXPECT_TRUE(answers(answer("get_watched_folders"), Json::array({kept, gone, linked}).dump()));
  EXPECT_EQ(file_text(*restarted), before);
  EXPECT_TRUE(restarted->folder_watcher.with([&](auto& w) { return w && w->is_watching(kept); }));
  EXPECT_FALSE(restarted->folder_watcher.with([&](auto& w) { return w->is_watching(linked); }));
  // Nothing in the link's target is announced.
  write_file(outside / "late.txt", "late");
  // Written after late.txt. Once an event for a file has come, the watcher is known to be at work;
  // without that, the absence of late.txt would prove nothing.
  write_file(folders / "kept" / "marker.txt", "m");
  ASSERT_TRUE(eventually([&] {
    for (const auto& [name, payload] : events.events())
      if (name == "folder-watcher-file-detected") return true;
    return false;
  }));
  for (const auto& [name, payload] : events.events())
    EXPECT_EQ(payload.find("late.txt"), std::string::npos) << payload;
  restarted->folder_watcher.set(nullptr);
}

TEST_F(WatchedFoldersTest, ALongListOfMissingFoldersGivesAFewLinesAndACount) {
  std::filesystem::create_directory(folders / "kept");
  const std::string kept = (folders / "kept").string();
  Json list = Json::array({{{"path", kept}, {"recursive", false}}});
  // With kept and its duplicate the file has 2002 entries; the duplicate folds into the first,
  // which leaves 2001.
  for (int i = 0; i < 2000; ++i)
    list.push_back({{"path", folders.str() + "/gone" + std::to_string(i)}, {"recursive", true}});
  list.push_back({{"path", kept}, {"recursive", true}});  // listed twice: restored once
  std::filesystem::create_directories(file().parent_path());
  write_file(file(), list.dump());

  LogCapture log;
  auto restarted = started();
  CommandContext rctx{*restarted, events, app, runtime};
  restore_folder_watcher(rctx, rctx.files);
  EXPECT_EQ(restarted->watched_folders.copy().size(), 2001u);  // shown as not watched
  std::vector<std::string> lines = log.lines();
  // Lines about other things are dropped, so the positions below are fixed.
  std::erase_if(lines, [](const auto& l) { return l.find("watch") == std::string::npos; });
  // One line for the restored folder, five for missing ones by name, and one that counts the rest:
  // 5 + 1995 = 2000.
  EXPECT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines.at(0), "info|Restored watcher for: " + kept);
  EXPECT_EQ(lines.at(1),
            "warning|Persisted watch path no longer exists, skipping: " + folders.str() + "/gone0");
  EXPECT_EQ(lines.at(6), "warning|Skipping 1995 more persisted watch paths that no longer exist");
}

TEST_F(WatchedFoldersTest, RestoreWithNothingToRestoreLeavesTheFileAlone) {
  std::string a = folders.str();
  std::filesystem::create_directories(file().parent_path());
  // The spaces and the line break at the end are still a valid list, but a rewrite would not
  // reproduce them. If they survive, the file was not written.
  write_file(file(), listed(a, true) + "  \n");
  auto restarted = started();
  CommandContext rctx{*restarted, events, app, runtime};
  restore_folder_watcher(rctx, rctx.files);
  EXPECT_EQ(file_text(*restarted), listed(a, true) + "  \n");  // nothing dropped, nothing written

  AppState empty;
  CommandContext ectx{empty, events, app, runtime};
  restore_folder_watcher(ectx, ectx.files);
  EXPECT_FALSE(empty.folder_watcher.with([](auto& w) { return w != nullptr; }));
}

TEST_F(WatchedFoldersTest, FileContentsThatStartEmptyAndAreKeptAsBackup) {
  std::filesystem::create_directories(file().parent_path());
  // In turn: no JSON, a missing field, a string for a boolean, a valid list with text after it,
  // and bytes that are not UTF-8.
  const std::string bad[] = {
      "not json",
      R"([{"path":"/x"}])",
      R"([{"path":"/x","recursive":"true"}])",
      R"([{"path":"/x","recursive":true}] x)",
      "\xff\xfe",
  };
  for (const auto& text : bad) {
    write_file(file(), text);
    // The backup of the round before is removed, so the one found below was made in this round.
    std::filesystem::remove(backup());
    auto loaded = load_watched_folders();
    EXPECT_TRUE(loaded.folders.empty()) << text;
    EXPECT_FALSE(loaded.not_replaceable) << text;
    EXPECT_EQ(file_text(), text);  // untouched at start-up
    EXPECT_EQ(read_file(backup()), text);
  }
  // The next change replaces the file; the backup keeps the old bytes.
  ASSERT_TRUE(watch(folders.str()).has_value());
  EXPECT_EQ(file_text(), listed(folders.str(), true));
  // The last bad text was in the file when the folder was watched, so those are the bytes that
  // were kept.
  EXPECT_EQ(read_file(backup()), bad[4]);

  // An entry may be an array read by position or an object with its keys in any order, and unknown
  // keys are passed over.
  const std::pair<std::string, std::vector<WatchedFolder>> good[] = {
      {R"([["/a",true],{"recursive":false,"path":"/b","extra":1}])", {{"/a", true}, {"/b", false}}},
      {"[]", {}},
  };
  for (const auto& [text, list] : good) {
    write_file(file(), text);
    EXPECT_EQ(load_watched_folders().folders, list) << text;
  }
  std::filesystem::remove(file());
  EXPECT_TRUE(load_watched_folders().folders.empty());

  // A file larger than any list is not read at all; it is kept as the backup.
  std::string huge = "[]" + std::string(kMaxWatchedFoldersFileBytes, ' ');
  write_file(file(), huge);
  auto loaded = load_watched_folders();
  EXPECT_TRUE(loaded.folders.empty());
  EXPECT_FALSE(loaded.not_replaceable);
  EXPECT_EQ(std::filesystem::file_size(backup()), huge.size());
}

TEST_F(WatchedFoldersTest, AnUnreadableFileThatCannotBeBackedUpIsNeverReplaced) {
  // A folder with something in it stands where the backup should go, and a file cannot replace it.
  std::filesystem::create_directories(backup() / "in-the-way");  // no backup can be made
  write_file(file(), "not json");
  auto loaded = load_watched_folders();
  EXPECT_TRUE(loaded.folders.empty());
  ASSERT_TRUE(loaded.not_replaceable);
  const std::string refusal =
      "The watched folders file " + file().string() +
      " cannot be read (not a list of watched folders) and could not be "
      "backed up (cannot replace " +
      backup().string() + ": Is a directory); it is left as it is. Move it away, then try again";
  EXPECT_EQ(*loaded.not_replaceable, refusal);

  // The state is given the refusal, so its commands know from the first call that the file must
  // stay.
  AppState blocked({}, loaded.not_replaceable);
  CommandContext bctx{blocked, events, app, runtime};
  auto call_on = [&](const std::string& name, Json args) {
    std::promise<CommandResult> answer;
    dispatch(bctx, name, std::move(args), [&](CommandResult r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
  };
  const std::string a = folders.str();
  // Both commands are refused before anything changes, so no folder is listed that the file could
  // not hold.
  EXPECT_TRUE(
      fails_with(call_on("watch_folder", {{"req", {{"path", a}, {"recursive", true}}}}), refusal));
  EXPECT_TRUE(fails_with(call_on("unwatch_folder", {{"path", a}}), refusal));
  EXPECT_EQ(file_text(blocked), "not json");
  EXPECT_TRUE(blocked.watched_folders.copy().empty());

  // Once the backup can be made, the next change makes it and goes ahead.
  std::filesystem::remove_all(backup());
  EXPECT_TRUE(answers(call_on("watch_folder", {{"req", {{"path", a}, {"recursive", true}}}}),
                      Json("Now watching: " + a).dump()));
  EXPECT_EQ(file_text(blocked), listed(a, true));
  EXPECT_EQ(read_file(backup()), "not json");

  // A file spoilt while running, with no way to back it up: the write is
  // not made, and the next change is refused.
  write_file(file(), "spoilt");
  std::filesystem::remove(backup());
  // The backup made a moment ago is cleared and the obstacle put back, so the spoilt text can be
  // neither kept nor replaced.
  std::filesystem::create_directories(backup() / "in-the-way");
  TempFolder b;
  // This call still succeeds: the commands do not wait for the disk, and the state of the file is
  // found out only when the queued write is made.
  ASSERT_TRUE(call_on("watch_folder", {{"req", {{"path", b.str()}, {"recursive", true}}}}));
  // Reading the text also waits for that write to fail, which has to happen before the next
  // command can be refused because of it.
  EXPECT_EQ(file_text(blocked), "spoilt");
  EXPECT_FALSE(call_on("unwatch_folder", {{"path", b.str()}}).has_value());
  EXPECT_EQ(file_text(blocked), "spoilt");
  blocked.folder_watcher.set(nullptr);
}

TEST_F(WatchedFoldersTest, WritesCutShortByACrashAreRemovedAtStartUp) {
  std::filesystem::create_directories(file().parent_path());
  // Leftovers are known by the list's own file name followed by six characters, or by sixteen and
  // ".tmp".
  const std::string left[] = {"watched_folders.json.Ab12Cd",
                              "watched_folders.json.0123456789abcdef.tmp"};
  // Close to the pattern but outside it: the backup, a suffix of five characters, another file's
  // name, and the list itself.
  const std::string kept[] = {"watched_folders.json.bak", "watched_folders.json.Ab12C",
                              "notes.json.Ab12Cd", "watched_folders.json"};
  for (const auto& name : left) write_file(file().parent_path() / name, "[");
  for (const auto& name : kept) write_file(file().parent_path() / name, "[]");
  // The clean-up runs even though this state has no folders to restore. It is queued for the
  // store, so the flush has to come before the checks.
  restore_folder_watcher(ctx, ctx.files);
  state.watched_folders_store->flush();
  for (const auto& name : left) EXPECT_FALSE(std::filesystem::exists(file().parent_path() / name));
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(file().parent_path() / name));
}

TEST_F(WatchedFoldersTest, TheCommandsNeverWaitForTheDiskOrTheWatchersThread) {
  // The store's thread is held: the commands still answer at once.
  std::promise<void> hold;
  // The posted task keeps a copy of the shared future, so it has what it waits on however long it
  // stays in the queue.
  std::shared_future<void> held = hold.get_future().share();
  // Writes queued after this task wait behind it until the promise is set.
  state.watched_folders_store->post([held] { held.wait(); });
  const std::string a = folders.str();
  EXPECT_TRUE(answers(watch(a), Json("Now watching: " + a).dump()));
  // The command has answered and the file does not exist yet, so the answer cannot have waited for
  // the write.
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(answers(unwatch(a), Json("Stopped watching: " + a).dump()));
  EXPECT_FALSE(state.folder_watcher.with([](auto& w) { return w != nullptr; }));
  TempFolder b;
  ASSERT_TRUE(watch(b.str(), false).has_value());
  // Without this the flush in file_text would never return.
  hold.set_value();
  // Three changes were made while the store was held, and the file ends up with the state after
  // the third.
  EXPECT_EQ(file_text(), listed(b.str(), false));  // the last list, whatever came between
}

TEST_F(WatchedFoldersTest, AReaderNeverSeesAPartialFile) {
  std::vector<WatchedFolder> big;
  for (int i = 0; i < 2000; ++i)
    big.push_back({folders.str() + "/" + std::string(40, 'a' + i % 26), i % 2 == 0});
  // A first complete file must exist before the reader starts, since an empty read would count as
  // partial.
  persist_watched_folders(big);
  std::atomic<bool> done = false;
  std::atomic<int> reads = 0, partial = 0;
  std::thread reader([&] {
    while (!done) {
      std::string text = read_file(file());
      ++reads;
      // A text that does not read as a list of folders can only be a file caught halfway.
      if (!read_text<std::vector<WatchedFolder>>(text)) ++partial;
    }
  });
  for (int round = 0; round < 200; ++round) {
    // Switching between 1000 and 2000 entries changes the length each round. Written in place, the
    // file would at times be cut short or have an old tail, and the reader would fail on it.
    big.resize(round % 2 == 0 ? 1000 : 2000, big.front());
    persist_watched_folders(big);
  }
  done = true;
  reader.join();
  EXPECT_EQ(partial, 0) << "of " << reads << " reads";
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file().parent_path()), {}), 1);
}

}  // namespace
}  // namespace qv::test
