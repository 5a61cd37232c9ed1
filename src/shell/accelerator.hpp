// Accelerators as the configuration writes them ("CmdOrCtrl+Shift+C") and as
// the X11 key grab reads them ("<Ctrl><Shift>C").
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qv {

// Fails with "Couldn't parse accelerator {}: {}" on an unknown modifier or key.
std::expected<std::string, std::string> accelerator_to_keystring(std::string_view accelerator);

}  // namespace qv
