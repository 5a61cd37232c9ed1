// Shared libraries the program opens when it first needs them instead of at
// launch, so that their loading is not part of start-up (libcurl, and the
// tray's and the X11 key grab's libraries: used once the window is up). An
// opened library stays for the rest of the run: objects it made live on.
#pragma once

#include <gmodule.h>

#include <expected>
#include <string>

namespace qv {

// Finds functions of an opened library, each as the type its header declares
// (`decltype(&the_function)`), and remembers the first one missing.
class LibraryFunctions {
 public:
  explicit LibraryFunctions(GModule* library) : library_(library) {}

  template <typename Fn>
  void find(Fn& out, const char* name) {
    gpointer symbol = nullptr;
    if (g_module_symbol(library_, name, &symbol) && symbol) {
      out = reinterpret_cast<Fn>(symbol);
    } else if (missing_.empty()) {
      missing_ = std::string(g_module_name(library_)) + " has no function " + name;
    }
  }

  // Empty when every function asked for was found.
  const std::string& missing() const { return missing_; }

 private:
  GModule* library_;
  std::string missing_;
};

// Opens the library by its file name (its soname, found as the dynamic
// linker finds libraries), for the rest of the run. The text of a failure
// names it.
std::expected<GModule*, std::string> open_library(const char* soname);

}  // namespace qv
