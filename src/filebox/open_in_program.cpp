/*
 * Converts the path to a file URI and has GIO launch the default handler for it, passing on GIO's
 * message when the launch fails.
 */
#include "filebox/open_in_program.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <gio/gio.h>

#include "service/glib_ptr.hpp"

namespace qv {

std::expected<void, std::string> open_in_program(const std::string& path) {
  const char* skip = std::getenv("QV_NO_OPEN");
  // Only the exact value "1" skips the launch, and skipping counts as success.
  if (skip && std::strcmp(skip, "1") == 0) return {};
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw)) {
    GErrorPtr error(raw);
    return std::unexpected(error ? std::string(error->message)
                                 : std::string("no program to open it"));
  }
  return {};
}

}  // namespace qv
