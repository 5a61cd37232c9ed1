// The folder watcher on real temporary folders: which new files are
// announced, when, and how often; recursion, nesting, and what dropping the
// watcher leaves behind.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "filebox/folder_watcher.hpp"
#include "filebox/watched_folders_file.hpp"
#include "support/command_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

// Records, with each announcement, the size the file had at that moment.
class SizeRecordingSink : public RecordingSink {
 public:
  void emit(std::string_view event, std::string payload) override {
    auto path = Json::parse(payload)["path"].get<std::string>();
    struct stat st {};
    {
      std::lock_guard lock(mutex_);
      sizes_[path] = ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    }
    RecordingSink::emit(event, std::move(payload));
  }
  long size_at_announcement(const std::string& path) {
    std::lock_guard lock(mutex_);
    return sizes_.at(path);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, long> sizes_;
};

class FolderWatcherTest : public ::testing::Test {
 protected:
  static constexpr WatcherSettings kFast{100ms, 1000ms};

  std::unique_ptr<FolderWatcher> make(WatcherSettings settings = kFast) {
    auto w = FolderWatcher::create(sink, runtime, pending, announced_files, settings);
    EXPECT_TRUE(w.has_value());
    return std::move(*w);
  }
  std::vector<std::string> announced() const {
    std::vector<std::string> paths;
    for (const auto& [name, payload] : sink.events()) {
      EXPECT_EQ(name, "folder-watcher-file-detected");
      paths.push_back(Json::parse(payload)["path"]);
    }
    return paths;
  }
  bool announced_path(const std::string& path) {
    return eventually([&] {
      auto all = announced();
      return std::find(all.begin(), all.end(), path) != all.end();
    });
  }
  // Writes a file and waits for its announcement: every file whose
  // announcement was due before it has had its turn by then.
  void mark(const std::filesystem::path& folder) {
    static int n = 0;
    auto marker = folder / ("marker-" + std::to_string(++n) + ".txt");
    write_file(marker, "m");
    ASSERT_TRUE(announced_path(marker.string()));
  }
  std::string p(const std::string& name) const { return (dir / name).string(); }

  TempFolder dir;
  SizeRecordingSink sink;
  Runtime runtime;
  std::shared_ptr<PendingPaths> pending = std::make_shared<PendingPaths>();
  std::shared_ptr<AnnouncedFiles> announced_files = std::make_shared<AnnouncedFiles>();
};

TEST_F(FolderWatcherTest, ASlowlyWrittenFileIsAnnouncedOnceWhenComplete) {
  auto watcher = make();
  ASSERT_TRUE(watcher->watch(dir.str(), false).has_value());
  {
    // A writer that pauses longer than the settle delay between pieces.
    std::ofstream out(p("slow.bin"), std::ios::binary);
    for (int piece = 0; piece < 4; ++piece) {
      out << std::string(1000, 'x') << std::flush;
      std::this_thread::sleep_for(kFast.settle_delay * 3);
    }
  }
  ASSERT_TRUE(announced_path(p("slow.bin")));
  EXPECT_EQ(sink.size_at_announcement(p("slow.bin")), 4000);
  mark(dir.path());
  EXPECT_EQ(announced(), (std::vector<std::string>{p("slow.bin"), p("marker-1.txt")}));
  EXPECT_EQ(sink.events()[0].second,
            R"({"filename":"slow.bin","path":")" + p("slow.bin") + R"("})");
  std::lock_guard lock(pending->mutex);
  EXPECT_TRUE(pending->paths.empty());
}

TEST_F(FolderWatcherTest, TemporaryHiddenAndEmptyFilesAreNotAnnounced) {
  auto watcher = make();
  ASSERT_TRUE(watcher->watch(dir.str(), false).has_value());
  for (std::string name : {".gitignore", "x.TMP", "y.Partial", "z.crdownload", "s.swp", "t.swx",
                           "u.download", "v.part", "w.tmp"}) {
    write_file(dir / name, "data");
  }
  write_file(dir / "empty.txt", "");
  write_file(dir / "archive.part1.rar", "rar");
  std::filesystem::create_directory(dir / "new-folder");
  ASSERT_TRUE(announced_path(p("archive.part1.rar")));
  mark(dir.path());
  EXPECT_EQ(announced().size(), 2u) << ::testing::PrintToString(announced());
}

TEST_F(FolderWatcherTest, FilesMovedInAreAnnouncedUnderTheirNewName) {
  TempFolder outside;
  auto watcher = make();
  ASSERT_TRUE(watcher->watch(dir.str(), false).has_value());
  write_file(outside / "moved.txt", "moved");
  std::filesystem::rename(outside / "moved.txt", dir / "moved.txt");
  // A browser download: written under a temporary name, then renamed.
  write_file(dir / "report.pdf.crdownload", "pdf");
  std::filesystem::rename(dir / "report.pdf.crdownload", dir / "report.pdf");
  ASSERT_TRUE(announced_path(p("moved.txt")));
  ASSERT_TRUE(announced_path(p("report.pdf")));
  mark(dir.path());
  EXPECT_EQ(announced().size(), 3u) << ::testing::PrintToString(announced());
}

TEST_F(FolderWatcherTest, FilesInNewSubfoldersOfARecursiveWatchAreAnnounced) {
  auto watcher = make();
  ASSERT_TRUE(watcher->watch(dir.str(), true).has_value());
  // Made and filled at once, before the watcher can have seen the folders.
  std::filesystem::create_directories(dir / "a" / "b" / "c");
  write_file(dir / "a" / "b" / "c" / "deep.txt", "deep");
  write_file(dir / "a" / "top.txt", "top");
  EXPECT_TRUE(announced_path(p("a/b/c/deep.txt")));
  EXPECT_TRUE(announced_path(p("a/top.txt")));
  mark(dir.path());
  EXPECT_EQ(announced().size(), 3u) << ::testing::PrintToString(announced());
}

TEST_F(FolderWatcherTest, FilesWrittenInPlaceAndSubfoldersOfAShallowWatchAreNot) {
  write_file(dir / "old.txt", "old");
  std::filesystem::create_directory(dir / "sub");
  auto watcher = make();
  ASSERT_TRUE(watcher->watch(dir.str(), false).has_value());
  {
    std::ofstream out(dir / "old.txt", std::ios::app);
    out << "more";
  }
  write_file(dir / "sub" / "inner.txt", "inner");
  mark(dir.path());
  EXPECT_EQ(announced().size(), 1u) << ::testing::PrintToString(announced());
}

TEST_F(FolderWatcherTest, ASecondFileAtTheSamePathIsAnnouncedOnlyAfterTheRecentWindow) {
  const WatcherSettings settings{50ms, 1500ms};  // room for a slow machine between the two writes
  auto watcher = make(settings);
  ASSERT_TRUE(watcher->watch(dir.str(), false).has_value());
  write_file(dir / "again.txt", "1");
  ASSERT_TRUE(announced_path(p("again.txt")));
  auto first = std::chrono::steady_clock::now();
  std::filesystem::remove(dir / "again.txt");
  write_file(dir / "again.txt", "2");
  mark(dir.path());
  EXPECT_EQ(announced().size(), 2u);

  std::this_thread::sleep_until(first + settings.recent_window);  // the window is what is tested
  std::filesystem::remove(dir / "again.txt");
  write_file(dir / "again.txt", "3");
  ASSERT_TRUE(eventually([&] { return announced().size() == 3; }));
  EXPECT_EQ(announced()[2], p("again.txt"));
}

TEST_F(FolderWatcherTest, NestedWatchesAnnounceOnceAndOutliveEachOther) {
  std::filesystem::create_directory(dir / "child");
  std::string child = p("child");
  auto watcher = make();
  ASSERT_TRUE(watcher->watch(dir.str(), true).has_value());
  ASSERT_TRUE(watcher->watch(child, false).has_value());
  write_file(dir / "child" / "one.txt", "1");
  ASSERT_TRUE(announced_path(p("child/one.txt")));
  mark(dir.path());
  EXPECT_EQ(announced().size(), 2u);

  ASSERT_TRUE(watcher->unwatch(dir.str()).has_value());
  EXPECT_FALSE(watcher->is_watching(dir.str()));
  write_file(dir / "gone.txt", "not watched any more");
  write_file(dir / "child" / "two.txt", "2");
  mark(dir / "child");
  ASSERT_TRUE(announced_path(p("child/two.txt")));
  EXPECT_EQ(announced().size(), 4u) << ::testing::PrintToString(announced());
  EXPECT_EQ(watcher->watch_count(), 1u);
  EXPECT_FALSE(watcher->unwatch(dir.str()).has_value());
}

TEST_F(FolderWatcherTest, ALargeTreeIsRegisteredOffTheCallingThread) {
  std::filesystem::path deepest = dir.path();
  for (int i = 0; i < 30; ++i) {
    deepest /= "level" + std::to_string(i);
    for (int j = 0; j < 10; ++j)
      std::filesystem::create_directories(deepest.parent_path() / ("side" + std::to_string(j)));
  }
  std::filesystem::create_directories(deepest);
  auto watcher = make();
  ASSERT_TRUE(watcher->watch(dir.str(), true).has_value());
  ASSERT_TRUE(eventually([&] { return watcher->watch_count() == 331; })) << watcher->watch_count();
  write_file(deepest / "found.txt", "x");
  EXPECT_TRUE(announced_path((deepest / "found.txt").string()));

  // Watched again at once after unwatching: the released watches of the
  // first registration must not take the new ones with them.
  ASSERT_TRUE(watcher->unwatch(dir.str()).has_value());
  EXPECT_EQ(watcher->watch_count(), 0u);
  ASSERT_TRUE(watcher->watch(dir.str(), true).has_value());
  ASSERT_TRUE(eventually([&] { return watcher->watch_count() == 331; })) << watcher->watch_count();
  write_file(deepest / "again.txt", "x");
  EXPECT_TRUE(announced_path((deepest / "again.txt").string()));
}

TEST_F(FolderWatcherTest, ATreeLargerThanTheWatchLimitLeavesTheRestUnwatchedWithOneWarning) {
  for (int i = 0; i < 30; ++i)
    for (const char* sub : {"x", "y"})
      std::filesystem::create_directories(dir / ("d" + std::to_string(i)) / sub);
  LogCapture log;
  WatcherSettings limited = kFast;
  limited.max_watches = 10;
  auto watcher = make(limited);
  ASSERT_TRUE(watcher->watch(dir.str(), true).has_value());
  auto warnings = [&] {
    std::vector<std::string> found;
    for (const auto& line : log.lines())
      if (line.starts_with("warning|")) found.push_back(line);
    return found;
  };
  ASSERT_TRUE(eventually([&] { return !warnings().empty(); }));
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            "warning|[folder-watcher] watch limit reached: 81 folders are not "
                            "watched (10 are)"}));
  EXPECT_EQ(watcher->watch_count(), 10u);

  // Past the limit, another folder is refused with a clear text, and new
  // sub-folders add no warning.
  TempFolder other;
  auto refused = watcher->watch(other.str(), false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "watch limit reached (10 folders are watched)");
  std::filesystem::create_directories(dir / "late");
  write_file(dir / "top.txt", "t");
  ASSERT_TRUE(announced_path(p("top.txt")));
  EXPECT_EQ(warnings().size(), 1u);
  EXPECT_EQ(watcher->watch_count(), 10u);
}

// Kernel watches held by this process, over every inotify descriptor.
std::size_t kernel_watches() {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
    std::ifstream info(entry.path());
    for (std::string line; std::getline(info, line);) n += line.starts_with("inotify wd:");
  }
  return n;
}

TEST_F(FolderWatcherTest, UnwatchingReleasesTheKernelWatchesOfTheTree) {
  for (const char* sub : {"a/b", "a/c", "d"}) std::filesystem::create_directories(dir / sub);
  TempFolder other;
  const std::size_t before = kernel_watches();
  auto watcher = make();
  ASSERT_TRUE(watcher->watch(dir.str(), true).has_value());
  ASSERT_TRUE(watcher->watch(other.str(), false).has_value());
  ASSERT_TRUE(eventually([&] { return kernel_watches() == before + 6; })) << kernel_watches();

  ASSERT_TRUE(watcher->unwatch(dir.str()).has_value());
  EXPECT_TRUE(eventually([&] { return kernel_watches() == before + 1; })) << kernel_watches();
  watcher.reset();
  EXPECT_EQ(kernel_watches(), before);
}

TEST_F(FolderWatcherTest, AWatchedFolderThatIsDeletedAndMadeAgainCanBeWatchedAgain) {
  std::filesystem::create_directory(dir / "w");
  const std::string w = p("w");
  auto watcher = make();
  ASSERT_TRUE(watcher->watch(w, false).has_value());
  EXPECT_TRUE(watcher->is_watching(w));
  std::filesystem::remove(w);
  ASSERT_TRUE(eventually([&] { return !watcher->is_watching(w); }));

  std::filesystem::create_directory(w);
  ASSERT_TRUE(watcher->watch(w, false).has_value());
  EXPECT_TRUE(watcher->is_watching(w));
  write_file(dir / "w" / "back.txt", "back");
  EXPECT_TRUE(announced_path(p("w/back.txt")));
}

// Whoever can put a link in a watched folder (an unpacked archive, a synced
// folder) must not choose what is announced, and so uploaded.
TEST_F(FolderWatcherTest, NoLinkIsAnnouncedNorWhatANameIsSwappedToReach) {
  TempFolder outside;
  write_file(outside / "id_rsa", "secret key");
  std::filesystem::create_directory(outside / "keys");
  write_file(outside / "keys" / "photo.jpg", "secret photo");
  std::filesystem::create_directory(dir / "sub");
  auto watcher = make();
  ASSERT_TRUE(watcher->watch(dir.str(), true).has_value());
  ASSERT_TRUE(eventually([&] { return watcher->watch_count() == 2; }));  // the sub-folder too

  // A link dropped in.
  std::filesystem::create_symlink(outside / "id_rsa", dir / "holiday.jpg");
  // A file that arrives and is swapped for a link before it settles.
  write_file(dir / "report.pdf", "report");
  std::filesystem::create_symlink(outside / "id_rsa", dir / ".swap");
  std::filesystem::rename(dir / ".swap", dir / "report.pdf");
  // A file whose folder is renamed away and replaced by a link to a folder
  // that holds a file of the same name.
  write_file(dir / "sub" / "photo.jpg", "photo");
  std::filesystem::rename(dir / "sub", dir / ".old-sub");
  std::filesystem::create_directory_symlink(outside / "keys", dir / "sub");

  mark(dir.path());
  for (const auto& path : announced()) {
    EXPECT_TRUE(path.find("/marker-") != std::string::npos) << path;
  }
  // A regular file is still announced, as the file it is.
  write_file(dir / "real.txt", "real");
  EXPECT_TRUE(announced_path(p("real.txt")));
  auto st = file_status_at(AT_FDCWD, p("real.txt").c_str(), AT_SYMLINK_NOFOLLOW, nullptr);
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(announced_files->find(p("real.txt")), st->identity);
  EXPECT_FALSE(announced_files->find(p("report.pdf")).has_value());
}

// A second name (a hard link) can give a watched folder any file of the
// user's: such a file is never announced, whether the name came first or
// second.
TEST_F(FolderWatcherTest, AFileWithMoreThanOneNameIsNeverAnnounced) {
  TempFolder outside;
  write_file(outside / "id_rsa", "secret key");
  auto watcher = make();
  ASSERT_TRUE(watcher->watch(dir.str(), false).has_value());
  std::filesystem::create_hard_link(outside / "id_rsa", dir / "holiday.jpg");
  write_file(dir / "photo.jpg", "photo");
  std::filesystem::create_hard_link(dir / "photo.jpg", outside / "photo-copy.jpg");
  mark(dir.path());
  for (const auto& path : announced()) EXPECT_NE(path.find("/marker-"), std::string::npos) << path;
}

// The kernel queues a bounded number of events; past it the rest are lost
// and one overflow event says so. The files that arrived meanwhile are found
// by looking again: each announced once, under the same rules as a live
// arrival, and a file announced before is not announced again.
TEST_F(FolderWatcherTest, FilesWhoseEventsOverflowedTheQueueAreAnnouncedOnce) {
  long queue_limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue_limit;
  if (queue_limit <= 0 || queue_limit > 100'000)
    GTEST_SKIP() << "event queue of " << queue_limit << " events: too large to overflow here";
  TempFolder outside;
  write_file(outside / "id_rsa", "secret key");
  write_file(outside / "moved.txt", "moved in");
  write_file(dir / "old.txt", "there before the watch");
  // The watch begins on a later tick of the clock file times are kept in.
  auto changed_ns = [](const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec;
  };
  ASSERT_TRUE(eventually([&] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec > changed_ns(dir / "old.txt");
  }));
  LogCapture log;
  auto watcher = make();
  ASSERT_TRUE(watcher->watch(dir.str(), true).has_value());
  write_file(dir / "before.txt", "announced before");
  ASSERT_TRUE(announced_path(p("before.txt")));
  // Past the recent window, only the record of what was announced keeps it
  // from being announced again.
  std::this_thread::sleep_for(kFast.recent_window);

  // Every file arriving counts three events (made, written, closed). With
  // the settling paths held, the watcher's thread stops at the first file it
  // takes, and the queue fills behind it.
  const long flood = queue_limit / 2 + 4096;
  std::vector<std::string> expected{p("before.txt"), p("first.txt")};
  {
    std::lock_guard hold(pending->mutex);
    write_file(dir / "first.txt", "first");
    for (long i = 0; i < flood; ++i) {
      std::string name = "flood-" + std::to_string(i) + ".txt";
      write_file(dir / name, "x");
      expected.push_back(p(name));
    }
    // Past the queue's end: a sub-folder, a file moved in, a file written in
    // place, links and a file with two names.
    std::filesystem::create_directory(dir / "sub");
    write_file(dir / "sub" / "late.txt", "late");
    expected.push_back(p("sub/late.txt"));
    std::filesystem::rename(outside / "moved.txt", dir / "moved.txt");
    expected.push_back(p("moved.txt"));
    std::ofstream(dir / "old.txt", std::ios::app) << " and written since";
    std::filesystem::create_symlink(outside / "id_rsa", dir / "holiday.jpg");
    std::filesystem::create_directory_symlink(outside.path(), dir / "outside");
    std::filesystem::create_hard_link(outside / "id_rsa", dir / "photo.jpg");
  }

  ASSERT_TRUE(sink.wait_for(expected.size(), 60s))
      << sink.events().size() << " of " << expected.size() << " announced";
  mark(dir.path());
  mark(dir / "sub");  // watched by now
  auto all = announced();
  std::erase_if(all, [](const std::string& path) { return path.find("/marker-") != path.npos; });
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> missing, extra;
  std::set_difference(expected.begin(), expected.end(), all.begin(), all.end(),
                      std::back_inserter(missing));
  std::set_difference(all.begin(), all.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  EXPECT_TRUE(missing.empty()) << missing.size() << " never announced, among them "
                               << missing.front();
  EXPECT_TRUE(extra.empty()) << ::testing::PrintToString(extra);
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "announced twice";
  auto lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.starts_with("warning|") &&
                                   line.find("event queue overflow") != line.npos;
                          }),
            1);
}

// The watched path itself is opened without following a link at any step: a
// folder replaced by a link (or reached through one) is not watched.
TEST_F(FolderWatcherTest, AWatchedPathThatLeadsThroughALinkIsNotWatched) {
  TempFolder outside;
  std::filesystem::create_directory(outside / "inner");
  std::filesystem::create_directory_symlink(outside.path(), dir / "link");
  auto watcher = make();
  for (const auto& path : {p("link"), p("link/inner")}) {
    auto r = watcher->watch(path, true);
    ASSERT_FALSE(r.has_value()) << path;
    EXPECT_EQ(r.error().code, ELOOP) << path;
    EXPECT_FALSE(watcher->is_watching(path));
  }
  EXPECT_EQ(watcher->watch_count(), 0u);
}

// A file still settling when its folder is unwatched is not announced.
TEST_F(FolderWatcherTest, UnwatchingStopsAnnouncementsAtOnce) {
  auto watcher = make({300ms, 1000ms});
  ASSERT_TRUE(watcher->watch(dir.str(), false).has_value());
  write_file(dir / "late.txt", "late");
  auto settling = [&] {
    std::lock_guard lock(pending->mutex);
    return pending->paths.contains(p("late.txt"));
  };
  ASSERT_TRUE(eventually(settling));
  ASSERT_TRUE(watcher->unwatch(dir.str()).has_value());
  ASSERT_TRUE(eventually([&] { return !settling(); }));
  EXPECT_TRUE(announced().empty()) << ::testing::PrintToString(announced());
  EXPECT_FALSE(announced_files->find(p("late.txt")).has_value());
}

TEST_F(FolderWatcherTest, AWatchedFolderRenamedAwayIsNoLongerWatchedAtItsPath) {
  std::filesystem::create_directories(dir / "w" / "inner");
  const std::string w = p("w");
  auto watcher = make();
  ASSERT_TRUE(watcher->watch(w, true).has_value());
  ASSERT_TRUE(eventually([&] { return watcher->watch_count() == 2; }));
  std::filesystem::rename(w, p("moved"));
  // At once, before the watcher's thread has heard of the move.
  EXPECT_FALSE(watcher->is_watching(w));
  std::filesystem::create_directory(w);
  EXPECT_FALSE(watcher->is_watching(w));
  // The moved tree is let go: its files are not announced under the names
  // they had.
  ASSERT_TRUE(eventually([&] { return watcher->watch_count() == 0; }));
  const auto before = announced().size();
  write_file(dir / "moved" / "inner" / "late.txt", "late");

  ASSERT_TRUE(watcher->watch(w, false).has_value());
  EXPECT_TRUE(watcher->is_watching(w));
  write_file(dir / "w" / "back.txt", "back");
  ASSERT_TRUE(announced_path(p("w/back.txt")));
  EXPECT_EQ(announced().size(), before + 1) << ::testing::PrintToString(announced());
}

TEST_F(FolderWatcherTest, RefusedPathsReportTheSystemText) {
  auto watcher = make();
  auto r = watcher->watch(p("missing"), false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "No such file or directory (os error 2)");
  EXPECT_FALSE(watcher->is_watching(p("missing")));
}

std::size_t count_entries(const char* folder) {
  std::size_t n = 0;
  DIR* d = ::opendir(folder);
  while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n;
}

TEST_F(FolderWatcherTest, DroppingTheWatcherEndsItsThreadAndDescriptors) {
  std::filesystem::create_directories(dir / "x" / "y");
  // One round first, so that what the runtime starts on first use is there
  // before counting.
  auto round = [&](const std::string& name) {
    auto watcher = make();
    ASSERT_TRUE(watcher->watch(dir.str(), true).has_value());
    ASSERT_TRUE(eventually([&] { return watcher->watch_count() == 3; }));
    write_file(dir / "x" / "y" / name, "f");
    ASSERT_TRUE(announced_path(p("x/y/" + name)));
  };
  round("first.txt");
  const std::size_t fds = count_entries("/proc/self/fd"),
                    threads = count_entries("/proc/self/task");
  round("second.txt");
  EXPECT_EQ(count_entries("/proc/self/fd"), fds);
  EXPECT_EQ(count_entries("/proc/self/task"), threads);
}

TEST(AnnouncedFiles, AnUploadForgetsOnlyTheFileItSentAndTheOldestGoFirst) {
  AnnouncedFiles files;
  const FileIdentity first{1, 10}, second{1, 11};
  files.remember("/w/a.txt", first);
  files.remember("/w/a.txt", second);  // announced again as another file
  files.forget("/w/a.txt", first);     // the upload of the first ends
  EXPECT_EQ(files.find("/w/a.txt"), second);
  files.forget("/w/a.txt", second);
  EXPECT_FALSE(files.find("/w/a.txt").has_value());

  for (std::size_t i = 0; i <= AnnouncedFiles::kMaxPaths; ++i)
    files.remember("/w/" + std::to_string(i), {1, static_cast<ino_t>(i)});
  EXPECT_FALSE(files.find("/w/0").has_value());
  EXPECT_EQ(files.find("/w/1"), (FileIdentity{1, 1}));
  const std::string newest = "/w/" + std::to_string(AnnouncedFiles::kMaxPaths);
  EXPECT_TRUE(files.find(newest).has_value());
}

// Through the commands, with the settle delay from the setting.
class WatchCommandTest : public CommandTest {
 protected:
  ~WatchCommandTest() override { state.folder_watcher.set(nullptr); }
  // The payloads of the announcements so far, waiting for at least `n`.
  std::vector<std::string> detected(std::size_t n = 0) const {
    std::vector<std::string> out;
    eventually([&] {
      out.clear();
      for (const auto& [name, payload] : events.events())
        if (name == "folder-watcher-file-detected") out.push_back(payload);
      return out.size() >= n;
    });
    return out;
  }
  TempFolder home;
  ScopedEnv home_env{"HOME", home.str()};
  ScopedEnv settle{"QV_WATCHER_SETTLE_MS", "50"};
  TempFolder dir;
};

TEST_F(WatchCommandTest, AWatchedFolderAnnouncesItsNewFiles) {
  ASSERT_TRUE(
      call("watch_folder", {{"req", {{"path", dir.str()}, {"recursive", false}}}}).has_value());
  write_file(dir / "new.txt", "new");
  ASSERT_EQ(detected(1).size(), 1u);
  EXPECT_EQ(detected()[0],
            R"({"filename":"new.txt","path":")" + (dir / "new.txt").string() + R"("})");
  EXPECT_EQ(watcher_settings().settle_delay, 50ms);
}

TEST_F(WatchCommandTest, AFolderRenamedAwayAndMadeAgainIsWatchedAgainWhenAsked) {
  const std::string w = (dir / "w").string();
  auto watch = [&] { return call("watch_folder", {{"req", {{"path", w}, {"recursive", true}}}}); };
  std::filesystem::create_directory(w);
  ASSERT_TRUE(answers(watch(), Json("Now watching: " + w).dump()));
  EXPECT_TRUE(answers(watch(), Json("Already watching: " + w).dump()));
  std::filesystem::rename(w, dir / "elsewhere");
  std::filesystem::create_directory(w);
  EXPECT_TRUE(answers(watch(), Json("Now watching: " + w).dump()));
  EXPECT_EQ(call("get_watched_folders")->text, Json::array({w}).dump());
  write_file(dir / "w" / "new.txt", "new");
  ASSERT_EQ(detected(1).size(), 1u);
  EXPECT_EQ(Json::parse(detected()[0])["path"], (dir / "w" / "new.txt").string());
}

// What the list shows is what is watched: a folder moved away stops being
// watched and says so, also once it is back, until it is watched again.
TEST_F(WatchCommandTest, AFolderMovedAwayAndBackShowsAsNotWatchedUntilWatchedAgain) {
  const std::string w = (dir / "w").string();
  std::filesystem::create_directory(w);
  ASSERT_TRUE(call("watch_folder", {{"req", {{"path", w}, {"recursive", false}}}}).has_value());
  using Ordered = nlohmann::ordered_json;  // the keys in the order written
  const auto watching = Ordered::array({{{"path", w}, {"watching", true}, {"problem", nullptr}}});
  const auto moved = Ordered::array(
      {{{"path", w}, {"watching", false}, {"problem", "The folder was moved or deleted"}}});
  EXPECT_TRUE(answers(call("get_watched_folder_states"), watching.dump()));
  auto state_events = [&] {
    std::vector<std::string> out;
    for (const auto& [name, payload] : events.events())
      if (name == "watched-folders-changed") out.push_back(payload);
    return out;
  };
  EXPECT_EQ(state_events(), (std::vector<std::string>{watching.dump()}));

  std::filesystem::rename(w, dir / "away");
  ASSERT_TRUE(eventually([&] { return state_events().size() == 2; }));
  EXPECT_EQ(state_events().back(), moved.dump());
  std::filesystem::rename(dir / "away", w);
  EXPECT_TRUE(answers(call("get_watched_folder_states"), moved.dump()));
  write_file(dir / "w" / "unseen.txt", "unseen");

  EXPECT_TRUE(answers(call("watch_folder", {{"req", {{"path", w}, {"recursive", false}}}}),
                      Json("Now watching: " + w).dump()));
  EXPECT_TRUE(answers(call("get_watched_folder_states"), watching.dump()));
  EXPECT_EQ(state_events().back(), watching.dump());
  write_file(dir / "w" / "seen.txt", "seen");
  ASSERT_EQ(detected(1).size(), 1u);
  EXPECT_EQ(Json::parse(detected()[0])["path"], (dir / "w" / "seen.txt").string());
}

// One folder, one watch: a second name for a folder already watched is
// answered with the name it is watched under, and nothing new is watched.
TEST_F(WatchCommandTest, OneFolderUnderTwoNamesIsWatchedOnce) {
  const std::string w = (dir / "w").string(), link = (dir / "link").string();
  std::filesystem::create_directory(w);
  std::filesystem::create_directory_symlink(w, link);
  auto watch = [&](const std::string& path) {
    return call("watch_folder", {{"req", {{"path", path}, {"recursive", false}}}});
  };
  EXPECT_TRUE(answers(watch(link), Json("Now watching: " + w).dump()));  // its real path
  EXPECT_TRUE(answers(watch(w), Json("Already watching: " + w).dump()));
  EXPECT_TRUE(answers(call("get_watched_folders"), Json::array({w}).dump()));

  // A list from before that names the folder in another spelling.
  EXPECT_TRUE(call("unwatch_folder", {{"path", w}}).has_value());
  const std::string spelled = w + "/.";
  state.watched_folders.set({{spelled, false}});
  restore_folder_watcher(ctx, ctx.files);
  EXPECT_TRUE(fails_with(watch(w), "Already watching this folder as " + spelled));
  EXPECT_TRUE(answers(call("get_watched_folders"), Json::array({spelled}).dump()));
  EXPECT_EQ(state.folder_watcher.with([](auto& x) { return x->watch_count(); }), 1u);
}

// An announced path swapped for a link is refused every time it is sent,
// also once an earlier upload forgot it.
TEST_F(WatchCommandTest, AnAnnouncedPathThatBecameALinkIsNeverSent) {
  sign_in();
  service.on("POST", "/desktop/stowbay/upload", CannedReply::json(200, {{"ok", true}}));
  TempFolder outside;
  write_file(outside / "id_rsa", "secret key");
  ASSERT_TRUE(
      call("watch_folder", {{"req", {{"path", dir.str()}, {"recursive", false}}}}).has_value());
  write_file(dir / "victim.jpg", "photo");
  ASSERT_EQ(detected(1).size(), 1u);
  const std::string victim = (dir / "victim.jpg").string();
  std::filesystem::remove(victim);
  std::filesystem::create_symlink(outside / "id_rsa", victim);
  for (int round = 0; round < 2; ++round) {
    auto r = call("upload_to_stowbay", {{"paths", {victim, victim}}});
    ASSERT_TRUE(r.has_value());
    auto failed = Json::parse(r->text)["failed"];
    ASSERT_EQ(failed.size(), 2u) << r->text;
    for (const auto& f : failed)
      EXPECT_EQ(f["error"],
                "Not sent: the file that arrived in the watched folder was replaced by a symbolic "
                "link");
  }
  EXPECT_TRUE(service.requests_to("POST", "/desktop/stowbay/upload").empty());
}

// The page uploads what the watcher announced, by path: what is sent is the
// file that arrived, never what its name leads to by the time of the upload.
// A file the user names outside every watched folder is still followed
// through a link.
TEST_F(WatchCommandTest, AnAnnouncedFileIsUploadedOnlyAsTheFileThatArrived) {
  sign_in();
  service.on("POST", "/desktop/stowbay/upload", CannedReply::json(200, {{"ok", true}}));
  TempFolder outside;
  write_file(outside / "id_rsa", "secret key");
  ASSERT_TRUE(
      call("watch_folder", {{"req", {{"path", dir.str()}, {"recursive", false}}}}).has_value());
  auto arrive = [&](const std::string& name) {
    const auto seen = detected().size();
    write_file(dir / name, "content of " + name);
    EXPECT_EQ(detected(seen + 1).size(), seen + 1);
    return (dir / name).string();
  };
  auto upload_error = [&](const std::string& path) -> Json {
    auto r = call("upload_to_stowbay", {{"paths", {path}}});
    if (!r) return r.error();
    auto failed = Json::parse(r->text)["failed"];
    return failed.empty() ? Json(nullptr) : failed[0]["error"];
  };
  auto swap = [&](const std::string& path, auto make) {
    const auto temp = dir / ".swap";
    make(temp);
    std::filesystem::rename(temp, path);
  };

  const std::string linked = arrive("holiday.jpg");
  swap(linked, [&](auto at) { std::filesystem::create_symlink(outside / "id_rsa", at); });
  EXPECT_EQ(upload_error(linked),
            "Not sent: the file that arrived in the watched folder was replaced by a symbolic "
            "link");

  const std::string replaced = arrive("notes.txt");
  swap(replaced, [&](auto at) { write_file(at, "other content"); });
  EXPECT_EQ(upload_error(replaced),
            "Not sent: this is no longer the file that arrived in the watched folder");
  EXPECT_TRUE(service.requests_to("POST", "/desktop/stowbay/upload").empty());

  const std::string kept = arrive("kept.txt");
  EXPECT_EQ(upload_error(kept), nullptr);
  std::filesystem::create_symlink(outside / "id_rsa", outside / "chosen-link");
  EXPECT_EQ(upload_error((outside / "chosen-link").string()), nullptr);
  auto sent = service.requests_to("POST", "/desktop/stowbay/upload");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].parts.at(0).head, "content of kept.txt");
  EXPECT_EQ(sent[1].parts.at(0).head, "secret key");
}

}  // namespace
}  // namespace qv::test
