// The configuration compiled into the executable: config/app.json, the
// permission list of config/permissions.json, the updater key and the
// shortcut's accelerator.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "model/app_version.hpp"
#include "model/json.hpp"
#include "shell/accelerator.hpp"
#include "shell/app_context.hpp"
#include "shell/permissions.hpp"
#include "shell/updater.hpp"

namespace qv {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file of config/ as the build embeds it.
std::string config_file(const char* name) {
  return read_text(std::filesystem::path(QV_CONFIG_DIR) / name);
}

TEST(AppConfiguration, DescribesTheApplicationAndItsWindow) {
  auto config = parse_app_config(config_file("app.json"));
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->product_name, "Quorvane Desktop");
  EXPECT_EQ(config->version, kAppVersion);
  EXPECT_EQ(config->identifier, "io.quorvane.desktop");
  EXPECT_EQ(config->window.label, "main");
  EXPECT_EQ(config->window.title, "Quorvane Desktop");
  EXPECT_EQ(config->window.width, 1100);
  EXPECT_EQ(config->window.height, 750);
  EXPECT_EQ(config->window.min_width, 800);
  EXPECT_EQ(config->window.min_height, 600);
  EXPECT_TRUE(config->window.center);
  EXPECT_EQ(config->link_schemes, std::vector<std::string>{"quorvane"});
  ASSERT_EQ(config->updater.endpoints.size(), 1u);
  EXPECT_EQ(config->updater.endpoints[0],
            "https://api.quorvane.com/desktop-updates/{{target}}-{{arch}}.json");
}

// The version is written once (project() in CMakeLists.txt) and generated
// elsewhere; the page's package.json is checked rather than generated.
TEST(AppConfiguration, ThePageHasTheProgramsVersion) {
  auto package = parse_json(read_text(std::filesystem::path(QV_SOURCE_DIR) / "ui/package.json"));
  ASSERT_TRUE(package) << package.error();
  EXPECT_EQ(package->value("version", ""), kAppVersion) << "ui/package.json";
}

TEST(AppConfiguration, AMalformedFileIsAReadableError) {
  EXPECT_FALSE(parse_app_config("{"));
  auto missing = parse_app_config(R"({"productName":"x"})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("app configuration"), std::string::npos);
}

TEST(Updater, ParsesTheConfiguredKeyAndRefusesOthers) {
  auto config = parse_app_config(config_file("app.json"));
  ASSERT_TRUE(config);
  auto updater = Updater::configure(config->updater);
  ASSERT_TRUE(updater) << updater.error();
  EXPECT_EQ(updater->endpoints(), config->updater.endpoints);
  EXPECT_FALSE(updater->verify("manifest", std::string(64, '\0')));

  UpdaterSettings bad = config->updater;
  bad.pubkey_pem = "not a key";
  EXPECT_FALSE(Updater::configure(bad));
  // A PEM public key of another kind (P-256) is refused too.
  bad.pubkey_pem =
      "-----BEGIN PUBLIC KEY-----\n"
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEEVs/o5+uQbTjL3chynL4wXgUg2R9\n"
      "q9UU8I5mEovUf86QZ7kOBIjJwqnzD1omageEHWwHdBO6B+dFabmdT9POxg==\n"
      "-----END PUBLIC KEY-----\n";
  auto refused = Updater::configure(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "updater: the public key is not an Ed25519 key");
}

TEST(Permissions, GrantsTheListedOperationsToWindowMainOnTheOwnPageOnly) {
  auto list = parse_permissions(config_file("permissions.json"));
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->granted.size(), 131u);
  const CallOrigin main{"main", true};
  const CallOrigin other_window{"other", true};
  const CallOrigin foreign{"main", false};
  struct Case {
    const char* name;
    CallOrigin origin;
    const char* refusal;  // nullptr: runs
  };
  const Case cases[] = {
      {"get_app_info", main, nullptr},
      {"no_such_command", main, nullptr},  // the dispatch answers it
      {"event.listen", main, nullptr},
      {"dialog.open", main, nullptr},
      {"shell.open", main, nullptr},
      {"deepLink.getCurrent", main, nullptr},
      {"notification.show", main, nullptr},
      {"window.title", main, nullptr},
      {"updater.check", main, nullptr},
      {"clipboard.writeText", main, "Command clipboard.writeText not allowed by ACL"},
      {"globalShortcut.register", main, "Command globalShortcut.register not allowed by ACL"},
      {"window.setTitle", main, "Command window.setTitle not allowed by ACL"},
      {"deepLink.register", main, "Command deepLink.register not allowed by ACL"},
      {"dialog.open", other_window, "Command dialog.open not allowed by ACL"},
      {"dialog.open", foreign,
       "Command dialog.open not allowed: the calling page is not the application's own page"},
      {"get_app_info", foreign,
       "Command get_app_info not allowed: the calling page is not the application's own page"},
  };
  for (const auto& c : cases) {
    auto refusal = refuse_call(*list, c.name, c.origin);
    if (c.refusal) {
      EXPECT_EQ(refusal, std::optional<std::string>(c.refusal)) << c.name;
    } else {
      EXPECT_EQ(refusal, std::nullopt) << c.name;
    }
  }
}

TEST(Permissions, AMalformedListIsRefused) {
  EXPECT_FALSE(parse_permissions("[]"));
  EXPECT_FALSE(parse_permissions(R"({"windows":["main"],"origin":"remote","granted":{}})"));
  EXPECT_FALSE(parse_permissions(R"({"windows":["main"],"origin":"local","granted":{"a":[1]}})"));
}

TEST(Accelerator, ConfigurationFormToKeyGrabForm) {
  EXPECT_EQ(accelerator_to_keystring("CmdOrCtrl+Shift+C"), "<Ctrl><Shift>C");
  EXPECT_EQ(accelerator_to_keystring("Alt+f5"), "<Alt>F5");
  EXPECT_EQ(accelerator_to_keystring("Super+1"), "<Super>1");
  EXPECT_FALSE(accelerator_to_keystring("Hyper+C"));
  EXPECT_FALSE(accelerator_to_keystring("Ctrl+Shift+"));
  EXPECT_FALSE(accelerator_to_keystring("Ctrl+F99"));
}

}  // namespace
}  // namespace qv
