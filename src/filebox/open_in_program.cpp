#include "filebox/open_in_program.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <gio/gio.h>

namespace qv {

namespace {

struct GObjectDeleter {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};

}  // namespace

std::expected<void, std::string> open_in_program(const std::string& path) {
  const char* skip = std::getenv("QV_NO_OPEN");
  if (skip && std::strcmp(skip, "1") == 0) return {};
  std::unique_ptr<GFile, GObjectDeleter> file(g_file_new_for_path(path.c_str()));
  std::unique_ptr<char, GFreeDeleter> uri(g_file_get_uri(file.get()));
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw)) {
    std::unique_ptr<GError, GErrorDeleter> error(raw);
    return std::unexpected(error ? std::string(error->message)
                                 : std::string("no program to open it"));
  }
  return {};
}

}  // namespace qv
