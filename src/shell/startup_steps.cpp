/*
 * Each time logged is counted from the same starting point, so the figures are running totals, not
 * the length of single steps.
 */
#include "shell/startup_steps.hpp"

#include <spdlog/spdlog.h>

namespace qv {

void StartupSteps::reached(std::string_view step) {
  if (done_) return;
  const std::chrono::duration<double, std::milli> since =
      std::chrono::steady_clock::now() - started_;
  spdlog::debug("start-up: {} after {:.1f} ms", step, since.count());
}

}  // namespace qv
