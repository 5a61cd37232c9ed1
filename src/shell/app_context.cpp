/*
 * Turns two embedded JSON texts into one AppContext, stopping at the first failure.
 * build_app_context reads both texts before it parses either, passes one to parse_app_config and
 * the other to parse_permissions, and then checks the page assets. Failures travel up as strings
 * in std::expected.
 */
#include "shell/app_context.hpp"

#include <fmt/format.h>

#include "model/json.hpp"

namespace qv {

std::expected<AppConfig, std::string> parse_app_config(std::string_view json_text) {
  auto doc = parse_json(json_text);
  if (!doc) return std::unexpected("app configuration: " + doc.error());
  // Each key read here is required: at() throws on a missing one and get() on a value of the wrong
  // type, and the catch below turns both into the returned error. The defaults in WindowConfig
  // never stand in for a missing key.
  try {
    const Json& d = *doc;
    const Json& w = d.at("window");
    AppConfig c;
    c.product_name = d.at("productName").get<std::string>();
    c.version = d.at("version").get<std::string>();
    c.identifier = d.at("identifier").get<std::string>();
    c.package_name = d.at("packageName").get<std::string>();
    c.description = d.at("description").get<std::string>();
    c.authors = d.at("authors").get<std::string>();
    // Filled by position, so the order must follow the members of WindowConfig; swapping two of
    // the integers would still compile.
    c.window = WindowConfig{w.at("label").get<std::string>(),   w.at("title").get<std::string>(),
                            w.at("width").get<int>(),           w.at("height").get<int>(),
                            w.at("minWidth").get<int>(),        w.at("minHeight").get<int>(),
                            w.at("center").get<bool>(),         w.at("resizable").get<bool>(),
                            w.at("dragDropEnabled").get<bool>()};
    c.link_schemes = d.at("deepLink").at("schemes").get<std::vector<std::string>>();
    c.updater.endpoints = d.at("updater").at("endpoints").get<std::vector<std::string>>();
    c.updater.pubkey_pem = d.at("updater").at("pubkey").get<std::string>();
    return c;
  } catch (const nlohmann::json::exception& ex) {
    return std::unexpected(fmt::format("app configuration: {}", ex.what()));
  }
}

std::expected<AppContext, std::string> build_app_context(const EmbeddedFiles& config_files,
                                                         const EmbeddedFiles& assets) {
  auto app_text = config_files.read("/app.json");
  auto permissions_text = config_files.read("/permissions.json");
  if (!app_text || !permissions_text) {
    return std::unexpected("the embedded configuration is incomplete");
  }
  auto config = parse_app_config(*app_text);
  if (!config) return std::unexpected(config.error());
  auto permissions = parse_permissions(*permissions_text);
  if (!permissions) return std::unexpected(permissions.error());
  // serve_asset tries this page last, so without it an unknown path would have no answer.
  if (!assets.find("/index.html")) return std::unexpected("the embedded page has no /index.html");
  return AppContext{std::move(*config), std::move(*permissions), assets};
}

}  // namespace qv
