/*
 * Turns a successful HTTP reply that grants no session into the text the failed step answers with.
 * The exchange and refresh commands ask reply_refusal before they store anything; the exchange
 * asks sign_in_not_kept_text only after the store was declined. An empty optional means that there
 * is no failure to report.
 */
#include "account/signin_reply_rules.hpp"

#include "service/service_frame.hpp"

namespace qv {

std::optional<std::string> service_refusal(std::string_view failed, const Json& body,
                                           std::string_view not_accepted) {
  if (!body.is_object()) return std::nullopt;
  auto ok = body.find("ok");
  if (ok == body.end() || *ok != false) return std::nullopt;
  auto said = error_member(body);
  // An empty "error" says nothing: the fixed text says more.
  return std::string(failed) + (said && !said->empty() ? json_first_error(body, not_accepted)
                                                       : std::string(not_accepted));
}

std::optional<std::string> missing_access_token(std::string_view failed,
                                                std::string_view access_token) {
  if (!access_token.empty()) return std::nullopt;
  return std::string(failed) + "the service's reply holds no access token";
}

std::optional<std::string> reply_refusal(std::string_view failed, const Json& body,
                                         std::string_view access_token,
                                         std::string_view not_accepted) {
  // Asked first, so that a reply with "ok": false and an empty token answers with the service's
  // own reason, not with the missing token.
  if (auto refused = service_refusal(failed, body, not_accepted)) return refused;
  return missing_access_token(failed, access_token);
}

std::optional<std::string> sign_in_not_kept_text(NotKept why) {
  if (why == NotKept::kSessionEnded) return std::nullopt;
  return std::string(kLoginFailed) + "another sign-in completed first";
}

}  // namespace qv
