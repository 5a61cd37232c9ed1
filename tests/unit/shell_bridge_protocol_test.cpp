// The bridge's texts: a call from the page and the reply to it.
#include <gtest/gtest.h>

#include "shell/bridge_protocol.hpp"

namespace qv {
namespace {

TEST(BridgeCall, ReadsTokenCommandAndArguments) {
  auto call = parse_bridge_call(R"({"token":"t","cmd":"set_agent_unread","args":{"count":3}})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->token, "t");
  EXPECT_EQ(call->cmd, "set_agent_unread");
  EXPECT_EQ(std::get<Json>(call->args), Json({{"count", 3}}));

  for (const char* text :
       {R"({"token":"t","cmd":"x"})", R"({"token":"t","cmd":"x","args":null})"}) {
    auto c = parse_bridge_call(text);
    ASSERT_TRUE(c) << text;
    EXPECT_EQ(std::get<Json>(c->args), Json::object()) << text;
  }
}

TEST(BridgeCall, MalformedMessagesAreRefused) {
  for (const char* text : {"", "[]", "\"x\"", R"({"cmd":"x"})", R"({"token":1,"cmd":"x"})",
                           R"({"token":"t","cmd":null})", "{\"token\":\"t\",\"cmd\":\"x\"",
                           "{\"token\":\"\xff\",\"cmd\":\"x\"}"}) {
    EXPECT_FALSE(parse_bridge_call(text)) << text;
  }
}

TEST(BridgeReply, CarriesTheValueOrTheErrorString) {
  EXPECT_EQ(bridge_reply(JsonText{R"({"a":1})"}), R"({"ok":{"a":1}})");
  EXPECT_EQ(bridge_reply(answer_null()), R"({"ok":null})");
  EXPECT_EQ(bridge_reply(fail("Command x not found")), R"({"err":"Command x not found"})");
  EXPECT_EQ(bridge_reply(fail("say \"no\"\n")), R"({"err":"say \"no\"\n"})");
}

TEST(BridgeScript, CarriesTheTokenAndNamesTheHandler) {
  const std::string token = make_bridge_token();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_NE(token, make_bridge_token());
  const std::string script = bridge_script(token);
  EXPECT_NE(script.find("'" + token + "'"), std::string::npos);
  EXPECT_NE(script.find(kBridgeHandlerName), std::string::npos);
  EXPECT_NE(script.find(kDeliverFunction), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos);  // every placeholder filled
}

}  // namespace
}  // namespace qv
