/*
 * Hands a path on unchanged when its bytes are valid UTF-8, and otherwise builds an error around a
 * displayable form of it.
 */
#include "shell/page_paths.hpp"

#include <fmt/format.h>
#include <glib.h>

#include "model/read_faults.hpp"
#include "service/glib_ptr.hpp"

namespace qv {

std::expected<std::string, std::string> path_for_page(std::string_view path) {
  if (g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
    return std::string(path);
  }
  // GLib needs a terminating NUL here, which a string_view does not promise.
  const std::string bytes(path);
  GCharPtr shown(g_filename_display_name(bytes.c_str()));
  return std::unexpected(
      fmt::format("Cannot use {}: its name is not valid UTF-8. Rename it and try again.",
                  debug_quoted(shown.get())));
}

}  // namespace qv
