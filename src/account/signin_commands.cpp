// The desktop browser sign-in: start, code exchange, refresh and sign-out.
// They need no stored credential (the sign-out carries its session's access
// token when this run knows it), use a client without default headers, and
// answer the service's reply as its record writes it. What they store, and
// when a reply is not kept, is account/session_rules.hpp's matter; which
// replies grant no session, account/signin_reply_rules.hpp's. No log line
// shows a request or a reply: each of them carries a secret.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "account/account_commands.hpp"
#include "account/session_rules.hpp"
#include "account/signin_reply_rules.hpp"
#include "model/signin_records.hpp"
#include "service/http_client.hpp"
#include "service/service_frame.hpp"

namespace qv {

namespace {

inline constexpr char kRedirectUri[] = "quorvane://auth/callback";

// A sign-in reply read as its record R, with the reply's body as JSON for
// the texts that the record does not hold.
template <class R>
struct SigninReply {
  R record;
  Json body;
};

// One sign-in POST to base + path and its reply read as the record R; `what`
// names the step in the failure text.
template <class R>
std::expected<SigninReply<R>, std::string> signin_post(
    std::string_view what, const std::string& base, std::string_view path, const Json& body,
    const std::optional<std::string>& bearer = {}) {
  ServiceRequest request{"POST", std::string(path), write_json(body)};
  request.client = ClientKind::kPlain;
  request.base = base;
  request.headers.emplace_back("Content-Type", "application/json");
  auto reply = send_service(bearer, request);
  if (!reply) return std::unexpected(reply.error());
  if (!reply->success()) {
    return std::unexpected(fmt::format("Desktop auth {} failed: HTTP {} ({})", what, reply->status,
                                       bounded_reply_text(*reply)));
  }
  if (reply->body_failure)
    return std::unexpected("Parse error: " + reply->body_failure->description());
  auto record = read_text<R>(reply->body);
  if (!record) return std::unexpected(parse_error_decoding(*reply));
  return SigninReply<R>{std::move(*record), body_value(*reply)};
}

}  // namespace

CommandResult desktop_auth_start(const Args& args, ServiceContext&) {
  // The body names the same base the request goes to.
  auto base = api_base_url();
  Json body = {{"app_base_url", base},
               {"code_challenge", args.str("codeChallenge")},
               {"device_name", args.str("deviceName")},
               {"platform", args.str("platform")},
               {"redirect_uri", kRedirectUri},
               {"state", args.str("stateValue")}};
  auto reply =
      signin_post<DesktopAuthStartResponse>("start", base, "/app/auth/desktop/start", body);
  if (!reply) return fail(reply.error());
  return answer_record(reply->record);
}

CommandResult desktop_auth_exchange(const Args& args, ServiceContext& ctx) {
  Json body = {{"challenge_id", args.str("challengeId")},
               {"code", args.str("code")},
               {"code_verifier", args.str("codeVerifier")},
               {"device_name", args.str("deviceName")},
               {"platform", args.str("platform")}};
  auto started = session_started(ctx.session);
  auto reply = signin_post<DesktopAuthExchangeResponse>("exchange", api_base_url(),
                                                        "/app/auth/desktop/exchange", body);
  if (!reply) return fail(reply.error());
  const auto& record = reply->record;
  if (auto refused =
          reply_refusal(kLoginFailed, reply->body, record.access_token, kSignInNotAccepted)) {
    return fail(*refused);
  }
  std::optional<std::string> email;
  if (record.user) email = record.user->email;
  // An empty refresh token still comes with a sign-in: the page decides
  // whether to keep the session.
  auto stored =
      store_sign_in(ctx.session, started, record.access_token, record.refresh_token, email);
  if (!stored) {
    // Of two sign-ins, the page and the native side keep the same one.
    if (auto text = sign_in_not_kept_text(stored.error())) return fail(*text);
    spdlog::info("Sign-in finished after the session changed; its session was not kept");
  }
  return answer_record(record);
}

CommandResult desktop_auth_refresh(const Args& args, ServiceContext& ctx) {
  auto renewed = args.str("refreshToken");
  Json body = {{"refresh_token", renewed}};
  auto started = session_started(ctx.session);
  auto reply = signin_post<DesktopAuthRefreshResponse>("refresh", api_base_url(),
                                                       "/app/auth/desktop/refresh", body);
  if (!reply) return fail(reply.error());
  const auto& record = reply->record;
  if (auto refused =
          reply_refusal(kRefreshFailed, reply->body, record.access_token, kRefreshNotAccepted)) {
    return fail(*refused);
  }
  if (!store_renewal(ctx.session, started, renewed, {record.access_token, record.refresh_token})) {
    return fail(kRefreshNotKept);
  }
  return answer_record(record);
}

CommandResult desktop_auth_logout(const Args& args, ServiceContext& ctx) {
  auto refresh_token = args.str("refreshToken");
  // The sign-out goes out with the access token of the session that the
  // refresh token belongs to, and ends no other.
  auto plan = plan_logout(ctx.session, refresh_token);
  Json body = {{"refresh_token", refresh_token}};
  auto reply = signin_post<DesktopAuthLogoutResponse>(
      "logout", api_base_url(), "/app/auth/desktop/logout", body, plan.bearer);
  if (!reply) return fail(reply.error());
  end_logged_out_session(ctx.session, plan);
  return answer_record(reply->record);
}

}  // namespace qv
