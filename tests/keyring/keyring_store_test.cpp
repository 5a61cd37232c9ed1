// The protected session store against a real keyring: a private D-Bus session
// with gnome-keyring-daemon, started for this executable alone.
#include <libsecret/secret.h>

#include "account/protected_session_store.hpp"
#include "private_keyring.hpp"
#include "support/command_fixture.hpp"
#include "support/log_capture.hpp"

namespace qv::test {
namespace {

// Items stored under the session schema, whatever their attributes, counted
// by asking the Secret Service itself.
std::size_t items_under_session_schema() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return 0;
  }
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&attributes, "{ss}", "xdg:schema", kSessionSchemaName);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
      "SearchItems", g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return 0;
  }
  GVariant* unlocked = g_variant_get_child_value(reply, 0);
  GVariant* locked = g_variant_get_child_value(reply, 1);
  std::size_t n = g_variant_n_children(unlocked) + g_variant_n_children(locked);
  g_variant_unref(unlocked);
  g_variant_unref(locked);
  g_variant_unref(reply);
  return n;
}

// The text of an item under the session schema, looked up by the schema
// name alone.
std::optional<std::string> text_under_session_schema() {
  static const SecretSchema any_session = {
      kSessionSchemaName, SECRET_SCHEMA_NONE, {{nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  GError* error = nullptr;
  gchar* text = secret_password_lookup_sync(&any_session, nullptr, &error, nullptr);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  if (!text) return std::nullopt;
  std::string out = text;
  secret_password_free(text);
  return out;
}

// Runs `operation` as a job of the worker and waits for its answer.
template <class Operation>
auto on_worker(KeyringWorker& worker, Operation operation) {
  using Answer = decltype(operation(std::declval<KeyringCalls&>()));
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  worker.post(
      [promise, operation](KeyringCalls& keyring) { promise->set_value(operation(keyring)); });
  return answer.get();
}

template <class Result>
std::string error_of(const Result& result) {
  return result ? std::string("answered") : result.error();
}

class ProtectedSessionStoreTest : public CommandTest {
 protected:
  // Issues a command through the dispatch without waiting for its answer.
  std::future<CommandResult> issue(std::string_view name, Json args) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto answer = promise->get_future();
    dispatch(ctx, name, CallArgs(std::move(args)),
             [promise](CommandResult r) { promise->set_value(std::move(r)); });
    return answer;
  }
};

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
  EXPECT_EQ(items_under_session_schema(), 1u);
  EXPECT_EQ(text_under_session_schema(),
            R"({"accessToken":"acc-2","refreshToken":"ref-2","user":{"email":"ada@example.com"}})");

  EXPECT_TRUE(answers(call("remove_protected_session"), "null"));
  EXPECT_TRUE(answers(call("read_protected_session"), "null"));
  EXPECT_EQ(items_under_session_schema(), 0u);
  EXPECT_EQ(text_under_session_schema(), std::nullopt);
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
  ASSERT_TRUE(on_worker(state.keyring, [](KeyringCalls& keyring) {
    return write_protected_text(keyring, "{\"accessToken\":\"acc-secret\"");
  }));
  LogCapture log(spdlog::level::trace);
  auto r = call("read_protected_session");
  EXPECT_TRUE(fails_with(r, "The stored session could not be read"));
  EXPECT_EQ(log.text().find("acc-secret"), std::string::npos);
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

constexpr char kLocked[] =
    "Secure session storage (the system keyring) is locked and was not unlocked";

// A keyring locked while a session is stored: the unlock each command asks
// for is dismissed (no prompt can be shown here, as when the user cancels
// it). Every command then says the keyring is locked: a read never answers
// "no session", a removal never pretends, and the session stays stored.
TEST_F(ProtectedSessionStoreTest, ALockedKeyringIsAnErrorThatSaysSoAndKeepsTheSession) {
  const Json session = {{"accessToken", "acc-1"}, {"refreshToken", "ref-1"}};
  ASSERT_TRUE(answers(call("write_protected_session", {{"session", session}}), "null"));
  lock_default_collection();

  EXPECT_TRUE(fails_with(call("read_protected_session"), kLocked));
  EXPECT_TRUE(fails_with(call("write_protected_session", {{"session", {{"accessToken", "acc-2"}}}}),
                         kLocked));
  EXPECT_TRUE(fails_with(call("remove_protected_session"), kLocked));

  // The keyring comes back unlocked with the session as it was.
  restart_keyring();
  EXPECT_TRUE(
      answers(call("read_protected_session"), R"({"accessToken":"acc-1","refreshToken":"ref-1"})"));
}

// A keyring loaded locked asks its user to unlock it when an operation
// needs it. A cancelled prompt leaves everything as it was and says the
// keyring is locked; an answered one lets the same operation carry on.
TEST_F(ProtectedSessionStoreTest, ALockedKeyringIsUnlockedThroughItsPromptAndTheOperationGoesOn) {
  const Json session = {{"accessToken", "acc-1"}, {"refreshToken", "ref-1"}};
  const char* kSession = R"({"accessToken":"acc-1","refreshToken":"ref-1"})";
  struct Case {
    const char* command;
    Json args;
    const char* stored_after;  // what a read answers once the operation went on
  };
  const std::vector<Case> cases = {
      {"read_protected_session", Json::object(), kSession},
      {"write_protected_session", {{"session", {{"n", 2}}}}, R"({"n":2})"},
      {"remove_protected_session", Json::object(), "null"},
  };
  AnsweringPrompter prompter;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_TRUE(answers(call("write_protected_session", {{"session", session}}), "null"));
    restart_keyring(Unlock::kNo);

    prompter.cancel_next();
    EXPECT_TRUE(fails_with(call(c.command, c.args), kLocked));
    EXPECT_FALSE(prompter.waiting());  // the prompt was shown

    prompter.answer_password("test");
    auto answered = call(c.command, c.args);
    EXPECT_FALSE(prompter.waiting());
    EXPECT_TRUE(answers(
        answered, std::string_view(c.command) == "read_protected_session" ? kSession : "null"));
    EXPECT_TRUE(answers(call("read_protected_session"), c.stored_after));
  }
  // Unlocked for the tests that follow, whatever happened here.
  restart_keyring();
}

// A keyring loaded locked (its daemon restarted and nobody unlocked it)
// lists none of its items. The store looks at the collection itself, asks to
// unlock it (the prompt is dismissed here) and says it stayed locked: a read
// never answers "no session", a removal never answers success while the
// entry stays.
TEST_F(ProtectedSessionStoreTest, AKeyringLockedSinceItWasLoadedIsSaidLockedAndKeepsTheEntry) {
  const Json session = {{"accessToken", "acc-1"}, {"refreshToken", "ref-1"}};
  ASSERT_TRUE(answers(call("write_protected_session", {{"session", session}}), "null"));
  restart_keyring(Unlock::kNo);

  EXPECT_TRUE(fails_with(call("read_protected_session"), kLocked));
  EXPECT_TRUE(fails_with(call("remove_protected_session"), kLocked));
  EXPECT_TRUE(fails_with(call("write_protected_session", {{"session", {{"accessToken", "acc-2"}}}}),
                         kLocked));

  restart_keyring();
  EXPECT_TRUE(
      answers(call("read_protected_session"), R"({"accessToken":"acc-1","refreshToken":"ref-1"})"));
}

// Operations issued back to back, without waiting for each other's answer,
// act in the order issued: the last one issued decides what stays stored.
TEST_F(ProtectedSessionStoreTest, OperationsIssuedBackToBackActInTheOrderIssued) {
  const Json a = {{"accessToken", "acc-A"}, {"refreshToken", "ref-A"}};
  const Json b = {{"accessToken", "acc-B"}, {"refreshToken", "ref-B"}};
  struct Step {
    const char* command;
    Json args;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* stored;
  };
  const Step write_a{"write_protected_session", {{"session", a}}};
  const Step write_b{"write_protected_session", {{"session", b}}};
  const Step remove{"remove_protected_session", Json::object()};
  const std::vector<Case> cases = {
      {"write A, write B", {write_a, write_b}, R"({"accessToken":"acc-B","refreshToken":"ref-B"})"},
      {"remove, write B", {remove, write_b}, R"({"accessToken":"acc-B","refreshToken":"ref-B"})"},
      {"write A, remove", {write_a, remove}, "null"},
      {"write A, remove, write B",
       {write_a, remove, write_b},
       R"({"accessToken":"acc-B","refreshToken":"ref-B"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE(round);
      // Something stored beforehand, as when one account follows another.
      ASSERT_TRUE(answers(call("write_protected_session", {{"session", {{"old", true}}}}), "null"));
      std::vector<std::future<CommandResult>> answers_due;
      for (const auto& step : c.steps) answers_due.push_back(issue(step.command, step.args));
      for (auto& due : answers_due) ASSERT_TRUE(answers(due.get(), "null"));
      ASSERT_TRUE(answers(call("read_protected_session"), c.stored));
    }
  }
}

// A keyring daemon that stops answering (stopped, as a hung process) costs
// each operation its time limit and no more: the answer says the keyring
// does not answer, and the worker goes on to the next operation. Once the
// daemon answers again, so does the store.
TEST_F(ProtectedSessionStoreTest, AKeyringThatDoesNotAnswerCostsTheTimeLimitAndNoMore) {
  ASSERT_TRUE(answers(call("write_protected_session", {{"session", {{"n", 1}}}}), "null"));
  // Well below the bus's own 25-second limit on a call, so that only the
  // store's limit can end these operations in time.
  KeyringWorker worker(
      KeyringLimits{.call = std::chrono::seconds(1), .prompt = std::chrono::seconds(2)});
  using Clock = std::chrono::steady_clock;
  // Connected before the daemon stops: the first operation waits on a
  // connection that was working, the later ones on connecting anew.
  ASSERT_TRUE(on_worker(worker, [](KeyringCalls& k) { return read_protected_text(k); }));
  {
    StoppedKeyring stopped;
    const std::vector<std::pair<const char*, std::function<std::string(KeyringCalls&)>>>
        operations = {
            {"read", [](KeyringCalls& k) { return error_of(read_protected_text(k)); }},
            {"write", [](KeyringCalls& k) { return error_of(write_protected_text(k, "{}")); }},
            {"remove", [](KeyringCalls& k) { return error_of(remove_protected_text(k)); }},
        };
    for (const auto& [name, operation] : operations) {
      SCOPED_TRACE(name);
      const auto start = Clock::now();
      EXPECT_EQ(on_worker(worker, operation), kKeyringNoAnswer);
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    }
  }
  // The daemon works off what waited for it; nothing abandoned was stored.
  EXPECT_EQ(items_under_session_schema(), 1u);
  auto text = on_worker(worker, [](KeyringCalls& k) { return read_protected_text(k); });
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, R"({"n":1})");
}

// The keyring daemon ends and a new one takes its place: the store connects
// to the new one instead of failing for the rest of the run.
TEST_F(ProtectedSessionStoreTest, TheStoreReconnectsToAKeyringThatCameBack) {
  ASSERT_TRUE(answers(call("write_protected_session", {{"session", {{"n", 1}}}}), "null"));
  ASSERT_TRUE(answers(call("read_protected_session"), R"({"n":1})"));

  restart_keyring();
  EXPECT_TRUE(answers(call("read_protected_session"), R"({"n":1})"));
  restart_keyring();
  EXPECT_TRUE(answers(call("write_protected_session", {{"session", {{"n", 2}}}}), "null"));
  EXPECT_TRUE(answers(call("read_protected_session"), R"({"n":2})"));
  restart_keyring();
  EXPECT_TRUE(answers(call("remove_protected_session"), "null"));
  EXPECT_TRUE(answers(call("read_protected_session"), "null"));
  EXPECT_EQ(items_under_session_schema(), 0u);
}

}  // namespace
}  // namespace qv::test

int main(int argc, char** argv) {
  return qv::test::run_tests_with_private_keyring(argc, argv);
}
