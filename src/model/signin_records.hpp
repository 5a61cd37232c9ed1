// Records of the desktop browser sign-in: the service's replies to start,
// code exchange, refresh and sign-out, and the signed-in user. Each is read
// from a reply text and written back whole for the page.
#pragma once

#include <optional>
#include <string>

#include "model/record.hpp"

namespace qv {

// The three strings have no separate absent state, so an empty challenge_id, state or connect_url
// looks the same as one that was never filled; expires_at alone can tell the two apart.
struct DesktopAuthStartResponse {
  bool ok = false;
  std::string challenge_id;
  std::string state;
  std::string connect_url;
  std::optional<std::string> expires_at;
};

// An explicit specialization has to be declared before anything would instantiate RecordSpec for
// this type, so it stands right behind the struct.
template <>
struct RecordSpec<DesktopAuthStartResponse> {
  using R = DesktopAuthStartResponse;
  static constexpr std::string_view name = "DesktopAuthStartResponse";
  // Key text and member are tied together only here: renaming a member leaves its key alone, and a
  // member added to the struct stays out of the list until it gets a field entry.
  static constexpr auto fields = std::make_tuple(
      field("ok", &R::ok), field("challenge_id", &R::challenge_id), field("state", &R::state),
      field("connect_url", &R::connect_url), field("expires_at", &R::expires_at));
};

struct DesktopAuthUser {
  // Each of the two can be missing on its own, so a user that is present may still have neither;
  // test each before use.
  std::optional<std::string> email;
  std::optional<std::string> user_id;
};

template <>
struct RecordSpec<DesktopAuthUser> {
  using R = DesktopAuthUser;
  static constexpr std::string_view name = "DesktopAuthUser";
  static constexpr auto fields =
      std::make_tuple(field("email", &R::email), field("user_id", &R::user_id));
};

struct DesktopAuthExchangeResponse {
  bool ok = false;
  std::string access_token;
  std::string refresh_token;
  std::optional<std::string> token_type;
  std::optional<std::string> expires_at;
  std::optional<std::string> refresh_expires_at;
  // Absence has two levels: no user at all, or a user whose own members are empty. Check this one
  // before reaching into it.
  std::optional<DesktopAuthUser> user;
};

template <>
struct RecordSpec<DesktopAuthExchangeResponse> {
  using R = DesktopAuthExchangeResponse;
  static constexpr std::string_view name = "DesktopAuthExchangeResponse";
  static constexpr auto fields =
      std::make_tuple(field("ok", &R::ok), field("access_token", &R::access_token),
                      field("refresh_token", &R::refresh_token),
                      field("token_type", &R::token_type), field("expires_at", &R::expires_at),
                      field("refresh_expires_at", &R::refresh_expires_at), field("user", &R::user));
};

// The exchange reply without the user: a "user" key here is undeclared.
struct DesktopAuthRefreshResponse {
  bool ok = false;
  std::string access_token;
  std::string refresh_token;
  std::optional<std::string> token_type;
  std::optional<std::string> expires_at;
  std::optional<std::string> refresh_expires_at;
};

template <>
struct RecordSpec<DesktopAuthRefreshResponse> {
  using R = DesktopAuthRefreshResponse;
  static constexpr std::string_view name = "DesktopAuthRefreshResponse";
  // Repeats the exchange list's keys except "user"; neither list is built from the other, so a
  // change to a shared key has to be made in both.
  static constexpr auto fields = std::make_tuple(
      field("ok", &R::ok), field("access_token", &R::access_token),
      field("refresh_token", &R::refresh_token), field("token_type", &R::token_type),
      field("expires_at", &R::expires_at), field("refresh_expires_at", &R::refresh_expires_at));
};

struct DesktopAuthLogoutResponse {
  bool ok = false;
  // Three states: no value, false and true. Testing the optional itself tells only that a value is
  // present, so a stored false still tests as true.
  std::optional<bool> revoked;
};

template <>
struct RecordSpec<DesktopAuthLogoutResponse> {
  using R = DesktopAuthLogoutResponse;
  static constexpr std::string_view name = "DesktopAuthLogoutResponse";
  static constexpr auto fields =
      std::make_tuple(field("ok", &R::ok), field("revoked", &R::revoked));
};

}  // namespace qv
