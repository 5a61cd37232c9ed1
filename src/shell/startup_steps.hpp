// Start-up steps timed from the start of main(), logged at debug level
// ("start-up: <step> after <ms> ms"), so a slow start shows where it goes:
// run with SPDLOG_LEVEL=debug.
#pragma once

#include <chrono>
#include <string_view>

namespace qv {

class StartupSteps {
 public:
  explicit StartupSteps(std::chrono::steady_clock::time_point started) : started_(started) {}

  // Logs the step, until start-up has finished.
  void reached(std::string_view step);

  // Stops logging: start-up is over once the page has loaded.
  void finish() { done_ = true; }
  bool finished() const { return done_; }

 private:
  std::chrono::steady_clock::time_point started_;
  bool done_ = false;
};

}  // namespace qv
