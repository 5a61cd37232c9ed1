// Captures the program's log lines for one test: while it lives, the default
// logger writes "level|message" lines into memory, with the default level
// filter (info) unless the test asks for a lower one (a check that a secret
// reaches no line must see the debug and trace lines too).
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "service/logging.hpp"

namespace qv::test {

class LogCapture {
 public:
  explicit LogCapture(spdlog::level::level_enum level = spdlog::level::info)
      : previous_(spdlog::default_logger()) {
    // Through the program's own escaping, as its lines are written.
    auto sink = escaping_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_));
    sink->set_pattern("%l|%v");
    auto logger = std::make_shared<spdlog::logger>(kLogTarget, sink);
    logger->set_level(level);
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() {
    spdlog::set_default_logger(previous_);
    // The registry keeps loggers by name; ours must not outlive its stream.
    if (!previous_ || previous_->name() != kLogTarget) spdlog::drop(kLogTarget);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every line written so far, without its line break.
  std::vector<std::string> lines() {
    spdlog::default_logger()->flush();
    std::vector<std::string> out;
    std::istringstream in(stream_.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::string text() {
    spdlog::default_logger()->flush();
    return stream_.str();
  }

 private:
  std::shared_ptr<spdlog::logger> previous_;
  std::ostringstream stream_;
};

}  // namespace qv::test
