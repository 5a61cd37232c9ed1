#include "service/logging.hpp"

#include <cstdlib>
#include <string_view>

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace qv {

namespace {

spdlog::color_mode color_mode_from_env() {
  const char* style = std::getenv("QV_LOG_STYLE");
  std::string_view s = style ? style : "auto";
  if (s == "always") return spdlog::color_mode::always;
  if (s == "never") return spdlog::color_mode::never;
  return spdlog::color_mode::automatic;
}

}  // namespace

void init_logging() {
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(color_mode_from_env());
  auto logger = std::make_shared<spdlog::logger>(kLogTarget, sink);
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::trace);
  spdlog::set_default_logger(logger);
  spdlog::set_level(spdlog::level::info);
  // SPDLOG_LEVEL: "debug", or "quorvane_desktop=debug,off" and the like.
  spdlog::cfg::load_env_levels();
}

}  // namespace qv
