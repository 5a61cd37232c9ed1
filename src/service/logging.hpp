// Logging: spdlog to standard error under the target quorvane_desktop.
// SPDLOG_LEVEL sets the level filter (default info), QV_LOG_STYLE the colour
// (auto, always, never).
#pragma once

#include <spdlog/spdlog.h>

namespace qv {

inline constexpr char kLogTarget[] = "quorvane_desktop";

// Installs the program's logger as the process-wide default. Safe to call
// more than once (tests); the last call wins.
void init_logging();

}  // namespace qv
