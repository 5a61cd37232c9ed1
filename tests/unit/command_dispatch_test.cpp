// The dispatch: name lookup, argument checks with their exact texts, and the
// two commands of the core.
#include <set>
#include <thread>
#include <variant>

#include <fmt/format.h>
#include "commands/command_table.hpp"
#include "commands/core_commands.hpp"

#include "support/command_fixture.hpp"

namespace qv::test {
namespace {

// Checks the route from a command name and its arguments to a body and back to a reply. The first
// test inspects the table itself; the others send calls through the fixture and compare the answer
// or the error text exactly, so a changed word in a message fails here. State and the service
// double are inspected afterwards to show that a refused call had no effect. The last test calls
// dispatch directly, because it needs to see the thread on which the reply arrives.
TEST(CommandTable, HoldsEveryNameOnceWithItsKind) {
  std::set<std::string_view> names;
  int sync = 0;
  for (const auto& spec : command_table()) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    // The body is a variant of function pointer types, so the null check has to go through a visit
    // that accepts whichever alternative the entry holds.
    EXPECT_TRUE(std::visit([](auto body) { return body != nullptr; }, spec.body)) << spec.name;
    if (spec.kind == CommandKind::kSync) ++sync;
  }
  EXPECT_EQ(names.size(), 51u);
  EXPECT_EQ(sync, 10);
  for (auto name : {"get_app_info", "set_agent_unread", "save_api_key", "save_session",
                    "clear_session", "log_event", "get_watched_folders",
                    "get_watched_folder_states", "watch_folder", "unwatch_folder"}) {
    ASSERT_NE(find_command(name), nullptr) << name;
    EXPECT_EQ(find_command(name)->kind, CommandKind::kSync) << name;
  }
}

using DispatchTest = CommandTest;

TEST_F(DispatchTest, UnknownNamesAreRefused) {
  // Lookup is exact: a trailing space, another letter case, the empty string and a mere prefix
  // such as get_app are all unknown. The error repeats the name just as it was sent.
  for (const char* name :
       {"get_app_info ", "Get_App_Info", "GET_APP_INFO", "", "get_app", "nope"}) {
    EXPECT_TRUE(fails_with(call(name), fmt::format("Command {} not found", name))) << name;
  }
}

TEST_F(DispatchTest, ArgumentsAreCheckedBeforeTheBodyRuns) {
  // A starting value that none of the cases sends, so the check after the loop can tell an
  // untouched counter from one that was written or reset.
  state.agent_unread.set(3);
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  // Each row pins one rule. 4294967296 is 2^32, one past the largest u32, so it is an invalid
  // value, whereas 1.5 and "7" are invalid types. An array in place of the object counts as a
  // missing key. With token and user both wrong, token is the one reported. For an argument that
  // is itself an object, the error names the outer argument, req, and then the missing field.
  const Case cases[] = {
      {"set_agent_unread", "{}",
       "invalid args `count` for command `set_agent_unread`: command set_agent_unread missing "
       "required key count"},
      {"set_agent_unread", R"({"count":-1})",
       "invalid args `count` for command `set_agent_unread`: invalid value: integer `-1`, expected "
       "u32"},
      {"set_agent_unread", R"({"count":1.5})",
       "invalid args `count` for command `set_agent_unread`: invalid type: floating point `1.5`, "
       "expected u32"},
      {"set_agent_unread", R"({"count":"7"})",
       "invalid args `count` for command `set_agent_unread`: invalid type: string \"7\", expected "
       "u32"},
      {"set_agent_unread", R"({"count":4294967296})",
       "invalid args `count` for command `set_agent_unread`: invalid value: integer `4294967296`, "
       "expected u32"},
      {"set_agent_unread", R"({"count":null})",
       "invalid args `count` for command `set_agent_unread`: invalid type: null, expected u32"},
      {"set_agent_unread", R"([7])",
       "invalid args `count` for command `set_agent_unread`: command set_agent_unread missing "
       "required key count"},
      {"save_session", R"({"token":"t"})",
       "invalid args `user` for command `save_session`: command save_session missing required key "
       "user"},
      {"save_session", R"({"token":1,"user":2})",
       "invalid args `token` for command `save_session`: invalid type: integer `1`, expected a "
       "string"},
      {"ack_desktop_notifications", R"({"ids":"a"})",
       "invalid args `ids` for command `ack_desktop_notifications`: invalid type: string \"a\", "
       "expected a sequence"},
      {"ack_desktop_notifications", R"({"ids":["a",2]})",
       "invalid args `ids` for command `ack_desktop_notifications`: invalid type: integer `2`, "
       "expected a string"},
      {"destroy_agent", R"({"agentId":"a","destroyImmediately":"yes"})",
       "invalid args `destroyImmediately` for command `destroy_agent`: invalid type: string "
       "\"yes\", expected a boolean"},
      {"watch_folder", R"({"req":{"path":"/tmp"}})",
       "invalid args `req` for command `watch_folder`: missing field `recursive`"},
      {"tasks_request", R"({"args":{"method":1,"path":2}})",
       "invalid args `args` for command `tasks_request`: invalid type: integer `1`, expected a "
       "string"},
      {"submit_to_inbox", R"({"payload":{"payload":1,"source":null}})",
       "invalid args `payload` for command `submit_to_inbox`: invalid type: null, expected a "
       "string"},
      {"list_stowbay_files", R"({"q":"x","limit":-5})",
       "invalid args `limit` for command `list_stowbay_files`: invalid value: integer `-5`, "
       "expected u32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_TRUE(fails_with(call(c.name, Json::parse(c.args)), c.error));
  }
  EXPECT_EQ(state.agent_unread.copy(), 3u) << "a refused call changes nothing";
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(DispatchTest, BytesPayloadIsRefusedForTheFirstArgument) {
  EXPECT_TRUE(
      fails_with(call_args("set_agent_unread", RawBytes{"\x01\x02"}),
                 "invalid args `count` for command `set_agent_unread`: command set_agent_unread "
                 "expected a value for key count but the IPC call used a bytes payload"));
  // A command without arguments has no key to look up, so the bytes payload is no obstacle to it.
  EXPECT_TRUE(call_args("get_app_info", RawBytes{"x"}).has_value());
}

TEST_F(DispatchTest, UnreadCountRoundTripsThroughAppInfo) {
  // 4294967295 is 2^32 - 1, the largest count accepted. Keys that a command does not know are
  // ignored, both here and in the get_app_info call.
  EXPECT_TRUE(
      answers(call("set_agent_unread", {{"count", 4294967295u}, {"extra", "ignored"}}), "null"));
  auto info = call("get_app_info", {{"unknown", 1}});
  ASSERT_TRUE(info.has_value()) << info.error();
  // The comparison is on text, not on parsed JSON, so key order and the absence of spaces are part
  // of what is checked. Doubled braces are fmt's escape for literal ones.
  EXPECT_EQ(
      info->text,
      fmt::format(
          R"({{"version":"{}","platform":"linux","arch":"{}","base_url":"{}","agent_unread":4294967295}})",
          kAppVersion, build_arch(), service.base_url()));
}

TEST_F(DispatchTest, ArchitectureIsTheMachines) {
  EXPECT_NE(build_arch(), "unknown");
#if defined(__x86_64__)
  EXPECT_EQ(build_arch(), "x86_64");
#endif
}

TEST_F(DispatchTest, SynchronousCommandsAnswerOnTheCallingThreadAsynchronousOnesOffIt) {
  auto answered_on = [&](const char* name) {
    std::promise<std::thread::id> where;
    auto id = where.get_future();
    dispatch(ctx, name, Json::object(),
             [&](CommandResult) { where.set_value(std::this_thread::get_id()); });
    // Blocks until the reply has set the promise, which an asynchronous command does after
    // dispatch has returned. For a synchronous one the value is already there.
    return id.get();
  };
  EXPECT_EQ(answered_on("get_app_info"), std::this_thread::get_id());
  EXPECT_NE(answered_on("check_finder_action_installed"), std::this_thread::get_id());
}

}  // namespace
}  // namespace qv::test
