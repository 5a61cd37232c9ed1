// How long a file listing takes to answer with nothing else running, and
// with more stalled downloads than the runtime has threads for transfers;
// how many threads the runtime has at start and after; how long its end takes
// with those downloads still stalled. The service double runs in this process
// on 127.0.0.1.
//
//   qv_bench_runtime [stalled downloads, default 40]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <vector>

#include <fmt/format.h>

#include "bench_commands.hpp"
#include "commands/dispatch.hpp"
#include "service/logging.hpp"
#include "service/runtime.hpp"
#include "service_double.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using qv::testing::CannedReply;

// Counting in double keeps the fraction: 1500 microseconds give 1.5, not 1.
double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  qv::init_logging();
  const int downloads = argc > 1 ? std::atoi(argv[1]) : 40;
  qv::testing::ServiceDouble service(0, static_cast<std::size_t>(downloads) + 8);
  CannedReply stalled = CannedReply::text(200, std::string(2000, 'd'));
  stalled.stall_body = std::chrono::minutes(10);  // until the end
  // Routes are set before any command is dispatched, so the first listing already finds its
  // answer.
  service.on("GET", "/desktop/stowbay/files/big/download", stalled);
  service.on("GET", "/desktop/stowbay/files",
             CannedReply::json(200, {{"ok", true}, {"files", nlohmann::json::array()}}));
  const auto work =
      std::filesystem::temp_directory_path() / fmt::format("qv-bench-rt-{}", ::getpid());
  std::filesystem::create_directories(work);
  qv::bench::BenchCommands commands(service.base_url(), work);
  qv::CommandContext& ctx = commands.ctx;
  qv::Runtime& runtime = commands.runtime;
  // Read before the first dispatch, so it shows the threads the runtime begins with.
  const std::size_t threads_at_start = runtime.thread_count();

  // Sends 50 listings one after another, each waiting for its answer, so a figure is the time of a
  // single call and not of a queue of listings.
  auto listing_ms = [&] {
    std::vector<double> times;
    for (int i = 0; i < 50; ++i) {
      std::promise<void> done;
      const auto start = Clock::now();
      qv::dispatch(ctx, "list_stowbay_files", qv::CallArgs(qv::Json::object()),
                   [&](qv::CommandResult) { done.set_value(); });
      done.get_future().wait();
      times.push_back(ms(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    // After sorting, index 25 of 50 is the upper of the two middle values, taken as the median;
    // the last is the maximum.
    return std::pair(times[times.size() / 2], times.back());
  };

  const auto idle = listing_ms();
  // The answers are ignored and not waited for: with bodies stalled for ten minutes, waiting here
  // would hold up the whole benchmark.
  for (int i = 0; i < downloads; ++i) {
    qv::dispatch(ctx, "open_stowbay_file",
                 qv::CallArgs(qv::Json{{"id", "big"}, {"filename", "b.bin"}}),
                 [](qv::CommandResult) {});
  }
  // The idle round already made 50 requests, so the count to reach is those plus one download for
  // each transfer thread. Only then is every such thread taken. The 50 must follow the loop in
  // listing_ms, and at least transfer_threads downloads must have been asked for.
  service.wait_for_requests(50 + qv::RuntimeLimits{}.transfer_threads);
  const auto busy = listing_ms();
  // Taken while the downloads are still held, before the runtime is ended.
  const std::size_t threads_after = runtime.thread_count();
  const auto end_start = Clock::now();
  // Only this call is timed; removing the work folder comes after the clock has been read.
  qv::end_background_work(ctx);
  const double end_ms = ms(Clock::now() - end_start);
  std::filesystem::remove_all(work);

  fmt::print("| figure | value |\n|---|---|\n");
  fmt::print("| runtime threads at start | {} |\n", threads_at_start);
  fmt::print("| listing, nothing else running: median / max of 50 | {:.2f} ms / {:.2f} ms |\n",
             idle.first, idle.second);
  fmt::print("| listing, {} downloads stalled: median / max of 50 | {:.2f} ms / {:.2f} ms |\n",
             downloads, busy.first, busy.second);
  fmt::print("| runtime threads then | {} |\n", threads_after);
  fmt::print("| end of the runtime with the downloads stalled | {:.0f} ms |\n", end_ms);
}
