// The protected session store against a real keyring: a private D-Bus session
// with gnome-keyring-daemon, started for this executable alone.
#include <libsecret/secret.h>

#include "account/protected_session_store.hpp"
#include "private_keyring.hpp"
#include "support/account_support.hpp"
#include "support/command_fixture.hpp"

namespace qv::test {
namespace {

// Every item stored under the session schema, whatever its attributes, as its
// secret text.
std::vector<std::string> items_under_session_schema() {
  static const SecretSchema any_session = {
      kSessionSchemaName, SECRET_SCHEMA_NONE, {{nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  GError* error = nullptr;
  GList* found = secret_password_search_sync(
      &any_session, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
      nullptr, &error, nullptr);
  EXPECT_EQ(error, nullptr) << (error ? error->message : "");
  if (error) g_error_free(error);
  std::vector<std::string> out;
  for (GList* l = found; l; l = l->next) {
    auto* item = static_cast<SecretRetrievable*>(l->data);
    SecretValue* value = secret_retrievable_retrieve_secret_sync(item, nullptr, nullptr);
    if (value) {
      out.emplace_back(secret_value_get_text(value));
      secret_value_unref(value);
    }
  }
  g_list_free_full(found, g_object_unref);
  return out;
}

using ProtectedSessionStoreTest = CommandTest;

TEST_F(ProtectedSessionStoreTest, WriteReadReplaceRemove) {
  EXPECT_TRUE(answers(call("read_protected_session"), "null"));

  const Json first = {
      {"accessToken", "acc-1"}, {"refreshToken", "ref-1"}, {"user", {{"email", nullptr}}}};
  EXPECT_TRUE(answers(call("write_protected_session", {{"session", first}}), "null"));
  EXPECT_TRUE(answers(call("read_protected_session"),
                      R"({"accessToken":"acc-1","refreshToken":"ref-1","user":{"email":null}})"));

  const Json second = {{"accessToken", "acc-2"},
                       {"refreshToken", "ref-2"},
                       {"user", {{"email", "ada@example.com"}}}};
  EXPECT_TRUE(answers(call("write_protected_session", {{"session", second}}), "null"));
  EXPECT_TRUE(answers(
      call("read_protected_session"),
      R"({"accessToken":"acc-2","refreshToken":"ref-2","user":{"email":"ada@example.com"}})"));
  // Replaced, not added: one item under the schema, holding the JSON text.
  EXPECT_EQ(
      items_under_session_schema(),
      std::vector<std::string>{
          R"({"accessToken":"acc-2","refreshToken":"ref-2","user":{"email":"ada@example.com"}})"});

  EXPECT_TRUE(answers(call("remove_protected_session"), "null"));
  EXPECT_TRUE(answers(call("read_protected_session"), "null"));
  EXPECT_TRUE(items_under_session_schema().empty());
  // Removing what is not there succeeds.
  EXPECT_TRUE(answers(call("remove_protected_session"), "null"));
}

TEST_F(ProtectedSessionStoreTest, AnyJsonValueIsKept) {
  for (const char* text : {R"("just text")", "[1,2]", "0", "true"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(answers(call("write_protected_session", {{"session", Json::parse(text)}}), "null"));
    EXPECT_TRUE(answers(call("read_protected_session"), text));
  }
}

TEST_F(ProtectedSessionStoreTest, AnEntryThatIsNotJsonIsAClearErrorThatQuotesNothing) {
  ASSERT_TRUE(write_protected_text("{\"accessToken\":\"acc-secret\""));
  LogCapture log;
  auto r = call("read_protected_session");
  EXPECT_TRUE(fails_with(r, "The stored session could not be read"));
  EXPECT_EQ(log.all().find("acc-secret"), std::string::npos);
  // A later write repairs it.
  EXPECT_TRUE(answers(call("write_protected_session", {{"session", {{"a", 1}}}}), "null"));
  EXPECT_TRUE(answers(call("read_protected_session"), R"({"a":1})"));
}

TEST_F(ProtectedSessionStoreTest, NothingIsLogged) {
  LogCapture log;
  call("write_protected_session", {{"session", {{"accessToken", "acc-secret"}}}});
  call("read_protected_session");
  call("remove_protected_session");
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace qv::test

int main(int argc, char** argv) {
  return qv::test::run_tests_with_private_keyring(argc, argv);
}
