// What cutting a text for a message costs: the start of a 64 MiB address
// (what shell.open names in its message) beside copying the bytes that
// start can take at most, and beside reading the whole text once.
//
//   qv_bench_text_rules [--benchmark_filter=...]
#include <cstdint>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>
#include <glib.h>

#include "service/text_rules.hpp"

namespace {

const std::string& address() {
  static const std::string text = [] {
    std::string t = "https://example.com/?q=";
    while (t.size() < (64u << 20)) t += "a\xC3\xA9\xE2\x82\xAC";  // 1, 2 and 3 bytes
    return t;
  }();
  return text;
}

void TruncateChars200(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qv::truncate_chars(address(), 200));
}
BENCHMARK(TruncateChars200);

// The reference: copying the 800 bytes that 200 characters can take at most.
void CopyBytes800(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(std::string(std::string_view(address()).substr(0, 800)));
}
BENCHMARK(CopyBytes800);

// What a cut that reads the whole text costs at the least: one validation.
void ValidateWholeText(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        g_utf8_validate(address().data(), static_cast<gssize>(address().size()), nullptr));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * address().size()));
}
BENCHMARK(ValidateWholeText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  address();  // built before any timing starts
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
