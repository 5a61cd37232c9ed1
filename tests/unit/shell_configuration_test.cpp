// The configuration compiled into the executable: config/app.json, the
// permission list of config/permissions.json, the updater key and the
// shortcut's accelerator.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "model/app_version.hpp"
#include "model/json.hpp"
#include "shell/accelerator.hpp"
#include "shell/app_context.hpp"
#include "shell/permissions.hpp"
#include "shell/updater.hpp"

namespace qv {
namespace {

// A file that cannot be opened is recorded as a failure with its path, and the caller still gets
// an empty string to go on with. ASSERT is not possible here because the function returns a value.
// The stream buffer iterators keep whitespace, which formatted reading would skip.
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
  // The expected version is the program's own constant, so this fails when config/app.json and the
  // executable disagree.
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
  // A missing version member yields the empty default, so it shows up as a mismatch here and not
  // as an exception.
  EXPECT_EQ(package->value("version", ""), kAppVersion) << "ui/package.json";
}

// The first text is not complete JSON. The second is valid JSON with members missing, and its
// error has to name the app configuration so that a reader knows which file to look at.
TEST(AppConfiguration, AMalformedFileIsAReadableError) {
  EXPECT_FALSE(parse_app_config("{"));
  auto missing = parse_app_config(R"({"productName":"x"})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("app configuration"), std::string::npos);
}

TEST(Updater, ReadsTheConfiguredKeyAndRefusesOthers) {
  auto config = parse_app_config(config_file("app.json"));
  ASSERT_TRUE(config);
  auto updater = Updater::configure(config->updater);
  ASSERT_TRUE(updater) << updater.error();
  EXPECT_EQ(updater->endpoints(), config->updater.endpoints);
  // The length is right for an Ed25519 signature, 64 bytes, so it is the content that has to be
  // refused.
  EXPECT_FALSE(updater->verify("manifest", std::string(64, '\0')));

  struct Case {
    const char* pem;
    const char* error;
  };
  // Configuring tells two failures apart. Text without a header, without its END line or with a
  // character outside Base64 is not a PEM key at all. The last two cases are well-formed PEM, so
  // they pass that step and are refused for what they contain.
  const Case cases[] = {
      {"not a key", "updater: the public key is not a PEM public key"},
      {"-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA+DW97nOo1RaZimGIXxLEYnAQry6BW5BcciGi8M5vifU=\n",
       "updater: the public key is not a PEM public key"},
      {"-----BEGIN PUBLIC KEY-----\nMCow*QYDK2VwAyEA\n-----END PUBLIC KEY-----\n",
       "updater: the public key is not a PEM public key"},
      // A PEM public key of another kind (P-256), and an Ed25519 key cut short.
      {"-----BEGIN PUBLIC KEY-----\n"
       "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEEVs/o5+uQbTjL3chynL4wXgUg2R9\n"
       "q9UU8I5mEovUf86QZ7kOBIjJwqnzD1omageEHWwHdBO6B+dFabmdT9POxg==\n"
       "-----END PUBLIC KEY-----\n",
       "updater: the public key is not an Ed25519 key"},
      {"-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA+DW97nOo1RaZimGIXxLEYnAQry6BW5Bc\n-----END "
       "PUBLIC KEY-----\n",
       "updater: the public key is not an Ed25519 key"},
  };
  for (const Case& c : cases) {
    // Each case starts from a copy of the working settings and changes the key alone, so a refusal
    // can only be due to the key.
    UpdaterSettings bad = config->updater;
    bad.pubkey_pem = c.pem;
    auto refused = Updater::configure(bad);
    ASSERT_FALSE(refused) << c.pem;
    EXPECT_EQ(refused.error(), c.error) << c.pem;
  }
}

// A key made here, written as PEM the way OpenSSL writes it: a signature it
// made verifies, a changed message or signature does not.
TEST(Updater, VerifiesSignaturesOfItsKey) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pair(
      EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
  ASSERT_TRUE(pair);
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
  ASSERT_EQ(PEM_write_bio_PUBKEY(out.get(), pair.get()), 1);
  char* pem = nullptr;
  // The memory BIO keeps ownership of these bytes, so pem must not be freed and is valid only
  // while out lives. The bytes are not null-terminated, which is why the string is built with the
  // length.
  const long pem_length = BIO_get_mem_data(out.get(), &pem);
  auto updater =
      Updater::configure({{"https://example.invalid/manifest"}, std::string(pem, pem_length)});
  ASSERT_TRUE(updater) << updater.error();

  const std::string manifest = R"({"version":"9.9.9"})";
  std::string signature(64, '\0');
  // It holds the capacity on the way in and the number of bytes written on the way out.
  size_t signature_length = signature.size();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest argument stays null because Ed25519 hashes the message itself. For the same reason
  // the message is signed in one call, with no separate update steps.
  ASSERT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pair.get()), 1);
  ASSERT_EQ(EVP_DigestSign(
                ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &signature_length,
                reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size()),
            1);
  EXPECT_TRUE(updater->verify(manifest, signature));
  EXPECT_FALSE(updater->verify(manifest + " ", signature));
  // Flipping one bit of the first byte spoils the signature. The manifest passed next is the
  // unchanged one, so each of the two refusals has a single cause: first the added space, then
  // this bit.
  signature[0] ^= 1;
  EXPECT_FALSE(updater->verify(manifest, signature));
}

TEST(Permissions, GrantsTheListedOperationsToWindowMainOnTheOwnPageOnly) {
  auto list = parse_permissions(config_file("permissions.json"));
  ASSERT_TRUE(list) << list.error();
  // The exact count makes any change to the size of the permission list visible here, so granting
  // or removing an operation means changing this number too.
  EXPECT_EQ(list->granted.size(), 131u);
  // The first member is the window's label, the second whether the calling page is the
  // application's own.
  const CallOrigin main{"main", true};
  const CallOrigin other_window{"other", true};
  const CallOrigin foreign{"main", false};
  struct Case {
    const char* name;
    CallOrigin origin;
    const char* refusal;  // nullptr: runs
  };
  // A wrong window and a missing grant give the same "by ACL" text, while a foreign page gets its
  // own message, even for a granted command in window main. An unknown command passes this check.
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
    // The null case needs its own branch, because a std::string must not be built from a null
    // pointer.
    if (c.refusal) {
      EXPECT_EQ(refusal, std::optional<std::string>(c.refusal)) << c.name;
    } else {
      EXPECT_EQ(refusal, std::nullopt) << c.name;
    }
  }
}

// Each text has one thing wrong: the top level is an array, the origin is not "local", or a
// granted entry holds a number.
TEST(Permissions, AMalformedListIsRefused) {
  EXPECT_FALSE(parse_permissions("[]"));
  EXPECT_FALSE(parse_permissions(R"({"windows":["main"],"origin":"remote","granted":{}})"));
  EXPECT_FALSE(parse_permissions(R"({"windows":["main"],"origin":"local","granted":{"a":[1]}})"));
}

// Modifiers become names in angle brackets and the key follows in upper case, so "Alt+f5" gives
// "<Alt>F5". There is no result for an unknown modifier, for a text that ends in "+" and so names
// no key, or for a function key that does not exist.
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
