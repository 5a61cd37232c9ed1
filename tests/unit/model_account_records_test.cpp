// The sign-in and team record tables: the forms, presence rules and fault
// texts their readers give, and the written key order.
#include <gtest/gtest.h>

#include "model/signin_records.hpp"
#include "model/team_records.hpp"

namespace qv {
namespace {

// Reads text as T; answers the record as written, or "fault: " and the text.
template <class T>
std::string round_trip(std::string_view text) {
  // A record that reads is written straight back, so one string comparison checks both the reader
  // and the writer's key order.
  auto r = read_text<T>(text);
  return r ? write_record(*r) : "fault: " + r.error();
}

// The plain function pointer hides the record type, which lets one table hold cases for seven
// different records.
struct Case {
  std::string (*read)(std::string_view);
  const char* text;
  std::string expected;
};

TEST(AccountRecordsTest, ReadAndWrite) {
  // Keys may come in any order and are written in declared order. An absent expires_at is written
  // as null in the object form, but the array form needs its slot: four elements are refused,
  // while five with a final null read.
  const auto start = &round_trip<DesktopAuthStartResponse>;
  // A user given as {} is written with both of its members null. "Access_token" does not match
  // access_token, so the fault is a missing field, not a misspelt one.
  const auto exchange = &round_trip<DesktopAuthExchangeResponse>;
  // This record declares no user, so the one in the text is skipped and does not come back in the
  // written form.
  const auto refresh = &round_trip<DesktopAuthRefreshResponse>;
  const auto logout = &round_trip<DesktopAuthLogoutResponse>;
  // Faults inside a member carry no path: the text says what was found and expected, not that it
  // was in agents.
  const auto agents = &round_trip<DesktopAgentsResponse>;
  const auto agent = &round_trip<DesktopAgent>;
  // Too short and too long arrays have different texts: four elements name the struct and its
  // five, six only ask for fewer elements.
  const auto note = &round_trip<AgentNote>;
  const std::vector<Case> cases = {
      {start, R"({"connect_url":"u","state":"s","challenge_id":"c","ok":true})",
       R"({"ok":true,"challenge_id":"c","state":"s","connect_url":"u","expires_at":null})"},
      {start, R"([true,"c","s","u",null])",
       R"({"ok":true,"challenge_id":"c","state":"s","connect_url":"u","expires_at":null})"},
      {start, R"([true,"c","s","u"])",
       "fault: invalid length 4, expected struct DesktopAuthStartResponse with 5 elements"},
      {start, R"({"ok":true,"state":"s","connect_url":"u"})",
       "fault: missing field `challenge_id`"},
      {start, R"({"ok":true,"challenge_id":"c","state":"s","connect_url":"u","expires_at":5})",
       "fault: invalid type: integer `5`, expected a string"},
      {start, R"("text")",
       "fault: invalid type: string \"text\", expected struct DesktopAuthStartResponse"},
      {exchange, R"({"ok":true,"access_token":"a","refresh_token":"r","user":{}})",
       R"({"ok":true,"access_token":"a","refresh_token":"r","token_type":null,"expires_at":null,)"
       R"("refresh_expires_at":null,"user":{"email":null,"user_id":null}})"},
      {exchange, R"({"ok":true,"Access_token":"a","refresh_token":"r"})",
       "fault: missing field `access_token`"},
      {exchange, R"({"ok":true,"access_token":"a","access_token":"b","refresh_token":"r"})",
       "fault: duplicate field `access_token`"},
      {refresh, R"({"ok":true,"access_token":"a","refresh_token":"r","user":{"email":"e"}})",
       R"({"ok":true,"access_token":"a","refresh_token":"r","token_type":null,"expires_at":null,"refresh_expires_at":null})"},
      {logout, R"({"ok":true})", R"({"ok":true,"revoked":null})"},
      {logout, R"({"ok":true,"revoked":"yes"})",
       "fault: invalid type: string \"yes\", expected a boolean"},
      {logout, R"({"revoked":true})", "fault: missing field `ok`"},
      {agents, R"({"ok":true,"agents":{}})", "fault: invalid type: map, expected a sequence"},
      {agent, R"(["a",null,null,null,null,null,null,null])",
       "fault: invalid length 8, expected struct DesktopAgent with 9 elements"},
      {agent, R"({"id":"a","role_slugs":["x",1]})",
       "fault: invalid type: integer `1`, expected a string"},
      {note, R"(["n","c","t","e",true,null])",
       "fault: invalid length 6, expected fewer elements in array"},
      {note, R"(["n","c","t","e"])",
       "fault: invalid length 4, expected struct AgentNote with 5 elements"},
      {note, R"({"id":null})", "fault: invalid type: null, expected a string"},
  };
  // The trace prints the input text, which is what tells the cases apart when one fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.read(c.text), c.expected);
  }
}

}  // namespace
}  // namespace qv
