// Local paths handed to the page (chosen in the file dialog, dropped on the
// window). The page's strings are UTF-8, and the page hands paths back to the
// commands unchanged, so a path can only be carried whole when its bytes are
// valid UTF-8.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qv {

// The path itself when it is valid UTF-8. Any other path could only reach the
// page as a different one: it is refused with a text that names it as the
// user would see it.
std::expected<std::string, std::string> path_for_page(std::string_view path);

}  // namespace qv
