// Upload and download of large files through upload_to_stowbay and
// open_stowbay_file (opening switched off), side by side with the curl
// command-line tool on the same files and the same server (the service double
// as its own process on 127.0.0.1). Prints throughput and this process's peak
// memory growth for each. The upload sends the largest file the command
// accepts (500 MiB; above that it refuses); the download fetches the 1 GiB
// file.
//
//   qv_bench_filebox_transfer <qv-service-double> [download size in MiB, default 1024]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "service/logging.hpp"

#include "bench_commands.hpp"
#include "commands/dispatch.hpp"
#include "service/runtime.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Peak resident memory of this process since the last reset, in KiB.
long peak_rss_kib() {
  // The kernel keeps the peak in the VmHWM line, in kB. For "VmHWM:   5120 kB" the six characters
  // of the label are skipped, atol passes over the blanks and stops at the unit, giving 5120.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  // Without a VmHWM line the answer is -1, not a size.
  return -1;
}
// On Linux, writing 5 to clear_refs lowers the recorded peak to the memory resident now, so the
// next reading covers only what follows.
void reset_peak_rss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct Server {
  pid_t pid = -1;
  std::string base_url;
};

// Starts the program with its standard output on a pipe and blocks until it prints one line, which
// must hold its address. Returning only then means the caller has an address to use at once.
Server start_double(const std::string& program, const fs::path& routes) {
  int out[2];
  if (::pipe(out) != 0) std::exit(1);
  Server s;
  s.pid = ::fork();
  if (s.pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execl(program.c_str(), program.c_str(), "--routes", routes.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent has closed its copy of the write end, so if the child dies before printing, fgets
  // meets the end of the pipe and the benchmark exits instead of waiting forever.
  FILE* f = ::fdopen(out[0], "r");
  char line[256] = {};
  if (!std::fgets(line, sizeof line, f)) std::exit(1);
  std::string text(line);
  // Whatever stands before the address on the line is dropped.
  s.base_url = text.substr(text.find("http://"));
  // The address is later joined with paths inside shell commands, where a leftover newline would
  // cut the command in two.
  while (!s.base_url.empty() && (s.base_url.back() == '\n' || s.base_url.back() == '\r'))
    s.base_url.pop_back();
  return s;
}

// Runs a command line, returns the seconds it took.
double run_seconds(const std::string& command) {
  // The time includes starting the shell and the tool, not the transfer alone.
  auto start = Clock::now();
  if (std::system(command.c_str()) != 0) fmt::print(stderr, "failed: {}\n", command);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Figure {
  // Larger than a real run would take, so the first measured run replaces it in best().
  double seconds = 1e9;
  long peak_growth_kib = 0;
};

void print_row(const char* what, const char* who, double mib, const Figure& f) {
  fmt::print("| {} | {} | {:.2f} s | {:.0f} MiB/s | {} |\n", what, who, f.seconds, mib / f.seconds,
             f.peak_growth_kib >= 0 ? fmt::format("{:.1f} MiB", f.peak_growth_kib / 1024.0)
                                    : std::string("-"));
}

}  // namespace

int main(int argc, char** argv) {
  qv::init_logging();  // log lines to standard error, as in the application
  if (argc < 2) {
    fmt::print(stderr, "usage: {} <qv-service-double> [MiB]\n", argv[0]);
    return 2;
  }
  const long mib = argc > 2 ? std::atol(argv[2]) : 1024;
  fs::path work = fs::temp_directory_path() / fmt::format("qv-bench-{}", ::getpid());
  fs::create_directories(work / "runtime");
  fs::path big = work / "big.bin";
  {
    // One block of 1 MiB with a fixed pattern, written mib times, so the file has the same content
    // on every run.
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream out(big, std::ios::binary);
    for (long i = 0; i < mib; ++i)
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  // With the default of 1024 the upload is 500 MiB; with 200 it is 200, the whole file.
  const long upload_mib = std::min(mib, 500L);
  fs::path upload_file = work / "upload.bin";
  fs::copy_file(big, upload_file);
  // Cuts the copy to its first upload_mib MiB: 500 << 20 is 524288000 bytes. The cast comes before
  // the shift so that it is done in the wide type.
  fs::resize_file(upload_file, static_cast<std::uintmax_t>(upload_mib) << 20);
  fs::path routes = work / "routes.json";
  // Doubled braces are fmt's escape for single ones. The unnamed stream closes at the end of the
  // statement, so the routes are fully on disk before the server starts and reads them.
  std::ofstream(routes) << fmt::format(
      R"([{{"method":"POST","path":"/desktop/stowbay/upload","body":{{"ok":true,"files":[{{"id":"big","file_size":{}}}]}}}},)"
      R"({{"method":"GET","path":"/desktop/stowbay/files/big/download","body_file":"{}","content_type":"application/octet-stream"}}])",
      upload_mib << 20, big.string());
  Server server = start_double(argv[1], routes);
  qv::bench::BenchCommands commands(server.base_url, work / "runtime");
  qv::CommandContext& ctx = commands.ctx;
  auto call = [&](std::string_view name, qv::Json args) {
    std::promise<qv::CommandResult> answer;
    qv::dispatch(ctx, name, qv::CallArgs(std::move(args)),
                 [&](qv::CommandResult r) { answer.set_value(std::move(r)); });
    // Blocks until the command has answered, which makes the timing in ours cover the whole
    // transfer and keeps the captured references alive meanwhile.
    auto r = answer.get_future().get();
    if (!r) fmt::print(stderr, "{} failed: {}\n", name, r.error());
    // A command can succeed as a whole and still list files that failed. An empty list,
    // "failed":[], does not match because the search needs an opening brace after the bracket.
    if (r && r->text.find("\"failed\":[{") != std::string::npos)
      fmt::print(stderr, "{}\n", r->text);
    return r;
  };
  auto ours = [&](std::string_view name, const qv::Json& args) {
    // The reset must come before the first reading; otherwise a higher peak from an earlier run
    // would hide this run's growth.
    reset_peak_rss();
    long before = peak_rss_kib();
    auto start = Clock::now();
    call(name, args);
    Figure f;
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.peak_growth_kib = peak_rss_kib() - before;
    return f;
  };
  // Keeps the faster run whole, so the memory shown is that of the fastest run, not the largest
  // seen. On a tie the earlier one stays.
  auto best = [](Figure a, Figure b) { return a.seconds <= b.seconds ? a : b; };

  const std::string curl_up = fmt::format(
      "curl -s -o /dev/null -H 'Expect:' -H 'Authorization: Bearer bench-token' -F 'files=@{}' "
      "{}/desktop/stowbay/upload",
      big.string(), server.base_url);
  const std::string curl_down = fmt::format(
      "curl -s -o {} -H 'Authorization: Bearer bench-token' {}/desktop/stowbay/files/big/download",
      (work / "curl-copy.bin").string(), server.base_url);

  Figure up, up_curl, down, down_curl;
  // The four transfers take turns in each round, so a slow spell of the machine does not fall on
  // one client only.
  for (int round = 0; round < 3; ++round) {
    up = best(up, ours("upload_to_stowbay", {{"paths", {upload_file.string()}}}));
    // The -1 marks memory as unmeasured: curl is another process, and the peak read here is this
    // one's.
    up_curl = best(up_curl, Figure{run_seconds(curl_up), -1});
    down = best(down, ours("open_stowbay_file", {{"id", "big"}, {"filename", "big.bin"}}));
    down_curl = best(down_curl, Figure{run_seconds(curl_down), -1});
  }
  if (fs::file_size(work / "runtime" / "quorvane" / "big" / "big.bin") != fs::file_size(big)) {
    fmt::print(stderr, "download size differs\n");
  }
  fmt::print(
      "upload {} MiB, download {} MiB, best of 3 runs each, loopback, service double as its own "
      "process\n\n",
      upload_mib, mib);
  fmt::print(
      "| transfer | client | time | throughput | peak memory growth |\n|---|---|---|---|---|\n");
  print_row("upload", "upload_to_stowbay", static_cast<double>(upload_mib), up);
  print_row("upload", "curl -F", static_cast<double>(upload_mib), up_curl);
  print_row("download", "open_stowbay_file", static_cast<double>(mib), down);
  print_row("download", "curl -o", static_cast<double>(mib), down_curl);
  // Above 1 the command beat curl: 2.0 s for curl against 1.0 s here prints 2.00.
  fmt::print("\nupload: {:.2f} x curl; download: {:.2f} x curl\n", up_curl.seconds / up.seconds,
             down_curl.seconds / down.seconds);

  ::kill(server.pid, SIGTERM);
  ::waitpid(server.pid, nullptr, 0);
  fs::remove_all(work);
  return 0;
}
