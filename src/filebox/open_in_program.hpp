// Opening a local file in the program the desktop associates with it.
#pragma once

#include <expected>
#include <string>

namespace qv {

// Starts the associated program for the file and returns without waiting
// for it. Fails with the system's description. With QV_NO_OPEN=1 in the
// environment nothing is started (tests and benchmarks).
std::expected<void, std::string> open_in_program(const std::string& path);

}  // namespace qv
