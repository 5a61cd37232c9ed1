// The application context: the configuration compiled into the executable
// (config/app.json.in with the version filled in, and config/permissions.json), the page's access
// list and the embedded page assets. Built once on start-up's configuration thread.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "shell/embedded_files.hpp"
#include "shell/permissions.hpp"
#include "shell/updater.hpp"

namespace qv {

struct WindowConfig {
  std::string label;
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool center = true;
  bool resizable = true;
  bool drag_drop_enabled = true;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string description;
  std::string authors;
  WindowConfig window;
  std::vector<std::string> link_schemes;
  UpdaterSettings updater;
};

struct AppContext {
  AppConfig config;
  PermissionList permissions;
  EmbeddedFiles assets;
};

// Reads "/app.json" and "/permissions.json" from the configuration table.
// Fails with a one-line description when either is missing or malformed, or
// when the page assets have no "/index.html".
std::expected<AppContext, std::string> build_app_context(const EmbeddedFiles& config_files,
                                                         const EmbeddedFiles& assets);

// Only the app.json part (also used by tests on the file the build embeds).
std::expected<AppConfig, std::string> parse_app_config(std::string_view json_text);

}  // namespace qv
