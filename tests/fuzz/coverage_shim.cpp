// g++ has no libFuzzer instrumentation of its own, only -fsanitize-coverage=
// trace-pc. This shim turns each trace-pc callback into a hit on an 8-bit
// counter table that libFuzzer reads, which gives it coverage feedback.
// Outside a fuzzer (the sanitizer unit tests) the table is simply unused.
#include <cstddef>
#include <cstdint>

extern "C" __attribute__((weak)) void __sanitizer_cov_8bit_counters_init(std::uint8_t* start,
                                                                         std::uint8_t* stop);

namespace {

constexpr std::size_t kCounters = 1 << 16;
alignas(64) std::uint8_t counters[kCounters];

struct Registration {
  Registration() {
    if (__sanitizer_cov_8bit_counters_init) {
      __sanitizer_cov_8bit_counters_init(counters, counters + kCounters);
    }
  }
} registration;

}  // namespace

extern "C" __attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  counters[(pc ^ (pc >> 16)) & (kCounters - 1)]++;
}
