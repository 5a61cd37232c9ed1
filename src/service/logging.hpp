// Logging: spdlog to standard error under the target quorvane_desktop.
// SPDLOG_LEVEL sets the level filter (default info), QV_LOG_STYLE the colour
// (auto, always, never).
//
// Log lines carry outside text (a later launch's arguments, file names, a
// service's replies): every line's message is written with its control
// characters (C0, DEL, C1), direction controls (U+061C, U+200E, U+200F,
// U+202A–U+202E, U+2066–U+2069), line and paragraph separators (U+2028,
// U+2029) and bytes that are not UTF-8 escaped, so that no text can start a
// line of its own or make one read otherwise than it was written, whatever
// encoding the reader's terminal uses.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

namespace qv {

inline constexpr char kLogTarget[] = "quorvane_desktop";

// Installs the program's logger as the process-wide default. Safe to call
// more than once (tests); the last call wins.
void init_logging();

// A log message as it is written: "\n", "\r", "\t" and "\0" for those
// characters, "\u{85}" and the like for the other controls, the direction
// controls and the separators, "\x9b" and the like for each byte that is not
// part of a well-formed UTF-8 character; everything else as it is.
std::string log_escaped(std::string_view message);

// A sink that hands every line to `inner` with its message escaped as
// log_escaped does. The program's logger writes through one.
std::shared_ptr<spdlog::sinks::sink> escaping_sink(std::shared_ptr<spdlog::sinks::sink> inner);

}  // namespace qv
