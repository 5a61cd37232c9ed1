// The protected session store when no Secret Service answers: every command
// says in plain words that this system has no keyring (no raw D-Bus text),
// and nothing is written anywhere.
#include <cstdlib>
#include <filesystem>

#include "private_keyring.hpp"
#include "support/command_fixture.hpp"

namespace qv::test {
namespace {

constexpr char kNoKeyring[] =
    "Secure session storage is not available: this system has no keyring (Secret Service)";

class NoSecretServiceTest : public CommandTest {
 protected:
  void expect_no_keyring() {
    const std::vector<std::pair<const char*, Json>> calls = {
        {"write_protected_session",
         {{"session", {{"accessToken", "acc-secret"}, {"refreshToken", "ref-secret"}}}}},
        {"read_protected_session", Json::object()},
        {"remove_protected_session", Json::object()},
    };
    for (const auto& [name, args] : calls) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(fails_with(call(name, args), kNoKeyring));
    }
    EXPECT_EQ(home_.file_count(), 0);
  }
  FreshHome home_;
};

// No session bus at all: its address leads nowhere. This case runs first:
// once a process has reached a session bus it keeps that connection.
TEST_F(NoSecretServiceTest, WithoutASessionBus) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ScopedEnv restored("DBUS_SESSION_BUS_ADDRESS",
                     bus ? std::optional<std::string>(bus) : std::nullopt);
  const auto nowhere = std::filesystem::path(home_.root()) / "no-bus";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + nowhere.string()).c_str(), 1);
  expect_no_keyring();
}

// A session bus on which nothing owns the Secret Service's name and nothing
// is started for it: the bus answers ServiceUnknown.
TEST_F(NoSecretServiceTest, OnABusWithoutSecretService) {
  expect_no_keyring();
}

}  // namespace
}  // namespace qv::test

int main(int argc, char** argv) {
  return qv::test::run_tests_with_private_keyring(argc, argv, qv::test::Keyring::kAbsent);
}
