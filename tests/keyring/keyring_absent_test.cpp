// The protected session store when no Secret Service answers: every command
// fails with a readable error and nothing is written anywhere.
#include <cstdlib>
#include <filesystem>

#include "private_keyring.hpp"
#include "support/command_fixture.hpp"

namespace qv::test {
namespace {

class NoSecretServiceTest : public CommandTest {
 protected:
  static void SetUpTestSuite() {
    home_ = new FreshHome();
    // A session bus address at which nothing listens. The process uses this
    // one bus for its whole life (the D-Bus connection is shared per process).
    auto absent = std::filesystem::path(home_->root()) / "no-bus";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + absent.string()).c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }
  static FreshHome* home_;
};
FreshHome* NoSecretServiceTest::home_ = nullptr;

TEST_F(NoSecretServiceTest, EachCommandFailsReadablyAndWritesNothing) {
  const std::vector<std::pair<const char*, Json>> calls = {
      {"write_protected_session",
       {{"session", {{"accessToken", "acc-secret"}, {"refreshToken", "ref-secret"}}}}},
      {"read_protected_session", Json::object()},
      {"remove_protected_session", Json::object()},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    auto r = call(name, args);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(
        r.error().starts_with("Secure session storage (the system keyring) is unavailable: "))
        << r.error();
    EXPECT_EQ(r.error().find("secret"), std::string::npos) << r.error();
  }
  EXPECT_EQ(home_->file_count(), 0);
}

}  // namespace
}  // namespace qv::test
