// The watched-folder list: its three commands, its file in a private HOME,
// and the start-up load and restore across a simulated restart.
#include <atomic>
#include <thread>

#include "filebox/folder_watcher.hpp"
#include "filebox/watched_folders_file.hpp"
#include "support/command_fixture.hpp"
#include "support/temp_folder.hpp"

namespace qv::test {
namespace {

class WatchedFoldersTest : public CommandTest {
 protected:
  ~WatchedFoldersTest() override { state.folder_watcher.set(nullptr); }

  CommandResult watch(const std::string& path, bool recursive = true) {
    return call("watch_folder", {{"req", {{"path", path}, {"recursive", recursive}}}});
  }
  CommandResult unwatch(const std::string& path) {
    return call("unwatch_folder", {{"path", path}});
  }
  std::filesystem::path file() const { return home / ".quorvane" / "watched_folders.json"; }
  bool watching(const std::string& path) {
    return state.folder_watcher.with([&](auto& w) { return w && w->is_watching(path); });
  }
  static std::string listed(const std::string& path, bool recursive) {
    return Json::array({{{"path", path}, {"recursive", recursive}}}).dump();
  }

  TempFolder home;
  ScopedEnv home_env{"HOME", home.str()};
  TempFolder folders;
};

TEST_F(WatchedFoldersTest, WatchListsPersistsAndAnswers) {
  std::string a = folders.str();
  EXPECT_TRUE(answers(watch(a, false), Json("Now watching: " + a).dump()));
  EXPECT_EQ(read_file(file()), R"([{"path":")" + a + R"(","recursive":false}])");
  EXPECT_TRUE(watching(a));
  EXPECT_TRUE(answers(call("get_watched_folders"), Json::array({a}).dump()));

  // Watching it again changes nothing, not even the file.
  std::filesystem::remove(file());
  EXPECT_TRUE(answers(watch(a), Json("Already watching: " + a).dump()));
  EXPECT_FALSE(std::filesystem::exists(file()));

  // Another spelling is another entry.
  EXPECT_TRUE(answers(watch(a + "/"), Json("Now watching: " + a + "/").dump()));
  EXPECT_TRUE(answers(call("get_watched_folders"), Json::array({a, a + "/"}).dump()));
}

TEST_F(WatchedFoldersTest, WatchFailuresChangeNothing) {
  std::string missing = folders.str() + "/missing";
  EXPECT_TRUE(fails_with(watch(missing), "Path does not exist: " + missing));
  std::string cut = folders.str() + std::string(1, '\0') + "x";
  EXPECT_TRUE(fails_with(watch(cut), "Path does not exist: " + cut));
  EXPECT_TRUE(answers(call("get_watched_folders"), "[]"));
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_FALSE(state.folder_watcher.with([](auto& w) { return w != nullptr; }));
  EXPECT_TRUE(fails_with(call("watch_folder", {{"req", {{"path", "x"}, {"recursive", "true"}}}}),
                         "invalid args `req` for command `watch_folder`: invalid type: string "
                         "\"true\", expected a boolean"));
}

TEST_F(WatchedFoldersTest, UnwatchingTheLastFolderDropsTheWatcher) {
  std::string a = folders.str();
  ASSERT_TRUE(watch(a).has_value());
  EXPECT_TRUE(answers(unwatch("/never/listed"), Json("Stopped watching: /never/listed").dump()));
  EXPECT_EQ(read_file(file()), listed(a, true));
  EXPECT_TRUE(watching(a));

  EXPECT_TRUE(answers(unwatch(a), Json("Stopped watching: " + a).dump()));
  EXPECT_EQ(read_file(file()), "[]");
  EXPECT_FALSE(state.folder_watcher.with([](auto& w) { return w != nullptr; }));

  ASSERT_TRUE(watch(a).has_value());
  EXPECT_TRUE(watching(a));  // a fresh watcher
}

TEST_F(WatchedFoldersTest, AListedFolderThatIsNotWatchedIsWatchedAgain) {
  // As after a start-up whose watcher could not be created: listed, no watcher.
  std::string a = folders.str();
  AppState restarted({{a, true}});
  CommandContext rctx{restarted, events, app, runtime};
  auto r = [&] {
    std::promise<CommandResult> answer;
    dispatch(rctx, "watch_folder", Json{{"req", {{"path", a}, {"recursive", true}}}},
             [&](CommandResult x) { answer.set_value(std::move(x)); });
    return answer.get_future().get();
  }();
  EXPECT_TRUE(answers(r, Json("Now watching: " + a).dump()));
  EXPECT_TRUE(restarted.folder_watcher.with([&](auto& w) { return w && w->is_watching(a); }));
  EXPECT_EQ(restarted.watched_folders.copy().size(), 1u);
  restarted.folder_watcher.set(nullptr);
}

TEST_F(WatchedFoldersTest, AFolderDeletedAndMadeAgainIsWatchedAgain) {
  std::filesystem::create_directory(folders / "w");
  const std::string w = (folders / "w").string();
  ASSERT_TRUE(watch(w).has_value());
  std::filesystem::remove(w);
  ASSERT_TRUE(eventually([&] { return !watching(w); }));
  std::filesystem::create_directory(w);
  EXPECT_TRUE(answers(watch(w), Json("Now watching: " + w).dump()));
  EXPECT_TRUE(watching(w));
  EXPECT_EQ(read_file(file()), listed(w, true));  // still listed once
}

TEST_F(WatchedFoldersTest, ARestartRestoresWhatStillExistsAndPrunesTheRest) {
  std::filesystem::create_directory(folders / "kept");
  std::filesystem::create_directory(folders / "gone");
  std::string kept = (folders / "kept").string(), gone = (folders / "gone").string();
  ASSERT_TRUE(watch(kept, false).has_value());
  ASSERT_TRUE(watch(gone, true).has_value());
  state.folder_watcher.set(nullptr);  // the process ends
  std::filesystem::remove(gone);

  AppState restarted(load_watched_folders());
  EXPECT_EQ(restarted.watched_folders.copy().size(), 2u);  // not pruned until the restore
  CommandContext rctx{restarted, events, app, runtime};
  restore_folder_watcher(rctx);

  EXPECT_EQ(restarted.watched_folders.copy(), (std::vector<WatchedFolder>{{kept, false}}));
  EXPECT_EQ(read_file(file()), listed(kept, false));
  EXPECT_TRUE(restarted.folder_watcher.with([&](auto& w) { return w && w->is_watching(kept); }));

  // Every folder gone: the watcher stays, the list and the file are empty.
  std::filesystem::remove(kept);
  AppState again(load_watched_folders());
  CommandContext actx{again, events, app, runtime};
  restore_folder_watcher(actx);
  EXPECT_TRUE(again.watched_folders.copy().empty());
  EXPECT_EQ(read_file(file()), "[]");
  EXPECT_TRUE(again.folder_watcher.with([](auto& w) { return w != nullptr; }));
  restarted.folder_watcher.set(nullptr);
  again.folder_watcher.set(nullptr);
}

TEST_F(WatchedFoldersTest, RestoreWithNothingToRestoreLeavesTheFileAlone) {
  std::string a = folders.str();
  std::filesystem::create_directories(file().parent_path());
  write_file(file(), listed(a, true) + "  \n");
  AppState restarted(load_watched_folders());
  CommandContext rctx{restarted, events, app, runtime};
  restore_folder_watcher(rctx);
  EXPECT_EQ(read_file(file()), listed(a, true) + "  \n");  // nothing dropped, nothing written
  restarted.folder_watcher.set(nullptr);

  AppState empty;
  CommandContext ectx{empty, events, app, runtime};
  restore_folder_watcher(ectx);
  EXPECT_FALSE(empty.folder_watcher.with([](auto& w) { return w != nullptr; }));
}

TEST_F(WatchedFoldersTest, FileContentsThatStartEmptyAndAreKeptAsBackup) {
  std::filesystem::create_directories(file().parent_path());
  const std::string bad[] = {
      "not json",
      R"([{"path":"/x"}])",
      R"([{"path":"/x","recursive":"true"}])",
      R"([{"path":"/x","recursive":true}] x)",
      "\xff\xfe",
  };
  for (const auto& text : bad) {
    write_file(file(), text);
    std::filesystem::remove(file().string() + ".bak");
    EXPECT_TRUE(load_watched_folders().empty()) << text;
    EXPECT_EQ(read_file(file()), text);  // untouched at start-up
    EXPECT_EQ(read_file(file().string() + ".bak"), text);
  }
  // The next change replaces the file; the backup keeps the old bytes.
  ASSERT_TRUE(watch(folders.str()).has_value());
  EXPECT_EQ(read_file(file()), listed(folders.str(), true));
  EXPECT_EQ(read_file(file().string() + ".bak"), bad[4]);

  const std::pair<std::string, std::vector<WatchedFolder>> good[] = {
      {R"([["/a",true],{"recursive":false,"path":"/b","extra":1}])", {{"/a", true}, {"/b", false}}},
      {"[]", {}},
  };
  for (const auto& [text, list] : good) {
    write_file(file(), text);
    EXPECT_EQ(load_watched_folders(), list) << text;
  }
  std::filesystem::remove(file());
  EXPECT_TRUE(load_watched_folders().empty());
}

TEST_F(WatchedFoldersTest, AReaderNeverSeesAPartialFile) {
  std::vector<WatchedFolder> big;
  for (int i = 0; i < 2000; ++i)
    big.push_back({folders.str() + "/" + std::string(40, 'a' + i % 26), i % 2 == 0});
  persist_watched_folders(big);
  std::atomic<bool> done = false;
  std::atomic<int> reads = 0, partial = 0;
  std::thread reader([&] {
    while (!done) {
      std::string text = read_file(file());
      ++reads;
      if (!read_text<std::vector<WatchedFolder>>(text)) ++partial;
    }
  });
  for (int round = 0; round < 200; ++round) {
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
