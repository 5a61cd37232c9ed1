// The folder watcher's figures: the delay from a new file's close to its
// announcement (median and 95th percentile over 100 files, beside the settle
// delay), and how long watching and unwatching a large tree holds the
// calling thread, beside how long the watcher's own thread takes to register
// the tree.
//
//   qv_bench_folder_watcher [folders in the large tree, default 10000]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "service/logging.hpp"

#include "filebox/folder_watcher.hpp"
#include "model/json.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

class TimingSink : public qv::EventSink {
 public:
  void emit(std::string_view, std::string payload) override {
    auto now = Clock::now();
    std::lock_guard lock(mutex_);
    seen_[(*qv::parse_json(payload))["path"].get<std::string>()] = now;
    changed_.notify_all();
  }
  void wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return seen_.size() >= n; });
  }
  Clock::time_point at(const std::string& path) {
    std::lock_guard lock(mutex_);
    return seen_.at(path);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Clock::time_point> seen_;
};

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  qv::init_logging();  // log lines to standard error, as in the application
  const int tree_folders = argc > 1 ? std::atoi(argv[1]) : 10000;
  fs::path work = fs::temp_directory_path() / fmt::format("qv-bench-watch-{}", ::getpid());
  fs::create_directories(work / "drop");
  qv::Runtime runtime;
  auto pending = std::make_shared<qv::PendingPaths>();
  auto announced = std::make_shared<qv::AnnouncedFiles>();
  const qv::WatcherSettings settings;  // the defaults the application uses

  // Delay from close to announcement.
  {
    TimingSink sink;
    auto watcher = *qv::FolderWatcher::create(sink, runtime, pending, announced, settings);
    (void)watcher->watch((work / "drop").string(), false);
    constexpr int kFiles = 100;
    std::vector<std::pair<std::string, Clock::time_point>> closed;
    for (int i = 0; i < kFiles; ++i) {
      auto path = (work / "drop" / fmt::format("file-{:03}.bin", i)).string();
      {
        std::ofstream out(path, std::ios::binary);
        out << std::string(64 * 1024, 'x');
      }
      closed.emplace_back(path, Clock::now());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // files arrive one by one
    }
    sink.wait_for(kFiles);
    std::vector<double> delays;
    for (const auto& [path, when] : closed) delays.push_back(ms(sink.at(path) - when));
    std::sort(delays.begin(), delays.end());
    fmt::print(
        "| close to announcement, {} files | median {:.1f} ms | p95 {:.1f} ms | max {:.1f} ms | "
        "settle delay {} ms |\n",
        kFiles, (delays[49] + delays[50]) / 2, delays[94], delays.back(),
        settings.settle_delay.count());
  }

  // A large tree: time on the calling thread, and until every folder is watched.
  {
    fs::path tree = work / "tree";
    int made = 0;
    for (int a = 0; made < tree_folders; ++a) {
      for (int b = 0; b < 100 && made < tree_folders; ++b, ++made) {
        fs::create_directories(tree / fmt::format("a{}", a) / fmt::format("b{}", b));
      }
      ++made;
    }
    TimingSink sink;
    auto watcher = *qv::FolderWatcher::create(sink, runtime, pending, announced, settings);
    auto start = Clock::now();
    (void)watcher->watch(tree.string(), true);
    auto returned = Clock::now();
    std::size_t expected = 1;
    for (auto it = fs::recursive_directory_iterator(tree); it != fs::recursive_directory_iterator();
         ++it)
      ++expected;
    while (watcher->watch_count() < expected)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto registered = Clock::now();
    auto unwatch_start = Clock::now();
    (void)watcher->unwatch(tree.string());
    auto unwatched = Clock::now();
    auto drop_start = Clock::now();
    watcher.reset();
    auto dropped = Clock::now();
    fmt::print(
        "| tree of {} folders | watch() returns in {:.2f} ms | all registered after {:.1f} ms | "
        "unwatch() {:.1f} ms | drop {:.2f} ms |\n",
        expected, ms(returned - start), ms(registered - start), ms(unwatched - unwatch_start),
        ms(dropped - drop_start));
  }
  fs::remove_all(work);
  return 0;
}
