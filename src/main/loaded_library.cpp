/*
 * Opens a shared library through GModule and pins it in the process, or says why it could not.
 */
#include "main/loaded_library.hpp"

namespace qv {

std::expected<GModule*, std::string> open_library(const char* soname) {
  GModule* library = g_module_open(soname, static_cast<GModuleFlags>(G_MODULE_BIND_LAZY));
  if (!library) {
    const char* why = g_module_error();
    return std::unexpected(std::string("cannot load ") + soname + ": " + (why ? why : "unknown"));
  }
  // Keeps function addresses taken from the library valid until the process ends.
  g_module_make_resident(library);
  return library;
}

}  // namespace qv
