// The bridge's texts: a call from the page, the reply to it, and the scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/bridge_protocol.hpp"

namespace qv {
namespace {

TEST(BridgeCall, ReadsIdCommandAndArguments) {
  auto call = parse_bridge_call(R"({"id":7,"cmd":"set_agent_unread","args":{"count":3}})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->id, 7);
  EXPECT_EQ(call->cmd, "set_agent_unread");
  EXPECT_EQ(std::get<Json>(call->args), Json({{"count", 3}}));

  for (const char* text : {R"({"id":1,"cmd":"x"})", R"({"id":1,"cmd":"x","args":null})"}) {
    auto c = parse_bridge_call(text);
    ASSERT_TRUE(c) << text;
    EXPECT_EQ(std::get<Json>(c->args), Json::object()) << text;
  }
}

TEST(BridgeCall, MalformedMessagesAreRefused) {
  for (const char* text :
       {"", "[]", "\"x\"", R"({"cmd":"x"})", R"({"id":"1","cmd":"x"})", R"({"id":1.5,"cmd":"x"})",
        R"({"id":1,"cmd":null})", "{\"id\":1,\"cmd\":\"x\"", "{\"id\":1,\"cmd\":\"\xff\"}"}) {
    EXPECT_FALSE(parse_bridge_call(text)) << text;
  }
}

TEST(BridgeReply, CarriesTheIdAndTheValueOrTheErrorString) {
  EXPECT_EQ(bridge_reply(3, JsonText{R"({"a":1})"}), R"({"id":3,"ok":{"a":1}})");
  EXPECT_EQ(bridge_reply(4, answer_null()), R"({"id":4,"ok":null})");
  EXPECT_EQ(bridge_reply(5, fail("Command x not found")),
            R"({"id":5,"err":"Command x not found"})");
  EXPECT_EQ(bridge_reply(std::nullopt, fail("say \"no\"\n")),
            R"({"id":null,"err":"say \"no\"\n"})");
}

// Only the channel script, which runs in the bridge's own world, knows the
// message handler; the page's script knows only the two DOM events.
TEST(BridgeScripts, OnlyTheChannelNamesTheHandler) {
  const std::string page = bridge_page_script();
  const std::string channel = bridge_channel_script();
  EXPECT_EQ(page.find(kBridgeHandlerName), std::string::npos);
  EXPECT_EQ(page.find("messageHandlers"), std::string::npos);
  EXPECT_NE(channel.find(kBridgeHandlerName), std::string::npos);
  for (const std::string& script : {page, channel}) {
    EXPECT_NE(script.find(kCallEvent), std::string::npos);
    EXPECT_NE(script.find(kReplyEvent), std::string::npos);
    EXPECT_EQ(script.find('@'), std::string::npos);  // every placeholder filled
  }
  EXPECT_NE(page.find(kDeliverFunction), std::string::npos);
}

// The page's script is the bridge and nothing more: it puts the bridge object
// and the delivery function on the window, and every other page routine
// (native notifications included) lives with the page's own code.
TEST(BridgeScripts, ThePageScriptDefinesOnlyTheBridge) {
  const std::string page = bridge_page_script();
  std::vector<std::string> defined;
  const std::string define = "Object.defineProperty(window, ";
  for (auto at = page.find(define); at != std::string::npos; at = page.find(define, at + 1)) {
    const auto name = at + define.size();
    defined.push_back(page.substr(name, page.find(',', name) - name));
  }
  EXPECT_EQ(defined, (std::vector<std::string>{"'" + std::string(kDeliverFunction) + "'",
                                               "'quorvaneShell'"}));
  EXPECT_EQ(page.find("Notification"), std::string::npos);
}

}  // namespace
}  // namespace qv
