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

// Opens `soname` and fills a table of its functions: `find_all(functions,
// api)` calls `functions.find` once per entry. Fails with the text of the
// library that did not open or of the first function missing.
template <typename Api, typename FindAll>
std::expected<Api, std::string> load_functions(const char* soname, FindAll find_all) {
  auto library = open_library(soname);
  if (!library) return std::unexpected(library.error());
  LibraryFunctions functions(*library);
  Api api{};
  find_all(functions, api);
  if (!functions.missing().empty()) return std::unexpected(functions.missing());
  return api;
}

}  // namespace qv
