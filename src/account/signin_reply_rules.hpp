// What a sign-in's or a refresh's 2xx reply must hold to grant a session, and
// the answers of the credential work whose reply was not kept. A reply that
// says "ok": false, or holds no access token, is a failed sign-in: storing
// it would send every later request with an empty or refused credential.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/session_rules.hpp"
#include "model/json.hpp"

namespace qv {

// The starts of a failed sign-in's (code exchange, older login) and a failed
// refresh's answer.
inline constexpr char kLoginFailed[] = "Login failed: ";
inline constexpr char kRefreshFailed[] = "Desktop auth refresh failed: ";
// What follows them when the service says "ok": false and gives no reason.
inline constexpr char kSignInNotAccepted[] = "the service did not accept the sign-in";
inline constexpr char kRefreshNotAccepted[] = "the service did not renew the session";

// The answer, after `failed`, when a 2xx reply's member "ok" is false: the
// reply's "error" text, cut like every sign-in failure's, or `not_accepted`
// when it gives none. None otherwise (a reply without "ok" included).
std::optional<std::string> service_refusal(std::string_view failed, const Json& body,
                                           std::string_view not_accepted);

// The answer, after `failed`, when the access token is empty; none otherwise.
std::optional<std::string> missing_access_token(std::string_view failed,
                                                std::string_view access_token);

// Why a 2xx reply grants no session (either of the two above); none when it
// grants one.
std::optional<std::string> reply_refusal(std::string_view failed, const Json& body,
                                         std::string_view access_token,
                                         std::string_view not_accepted);

// The answer of a sign-in (code exchange, older login) whose reply was not
// kept because another sign-in stored its credential first. None when it
// was not kept because the session was ended: the sign-in is still the one
// the user approved, and its caller may hand it over again.
std::optional<std::string> sign_in_not_kept_text(NotKept why);

// The answer of a refresh whose reply was not kept, whatever the reason.
inline constexpr char kRefreshNotKept[] =
    "Desktop auth refresh failed: the session changed, so the renewed token was not kept";

}  // namespace qv
