// The desktop browser sign-in: start, code exchange, refresh and sign-out.
// They need no stored credential (the sign-out carries one when it has it),
// use a client without default headers, and answer the service's reply as
// its record writes it. No log line shows a request or a reply: each of them
// carries a secret.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "account/account_commands.hpp"
#include "account/session_rules.hpp"
#include "model/signin_records.hpp"
#include "service/http_client.hpp"
#include "service/service_frame.hpp"

namespace qv {

namespace {

inline constexpr char kRedirectUri[] = "quorvane://auth/callback";

// One sign-in POST to base + path and its reply read as the record R; `what`
// names the step in the failure text.
template <class R>
std::expected<R, std::string> signin_post(std::string_view what, const std::string& base,
                                          std::string_view path, const Json& body,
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
  return record;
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
  return answer_record(*reply);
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
  std::optional<std::string> email;
  if (reply->user) email = reply->user->email;
  if (!store_signin_credential(ctx.session, started, reply->access_token, email,
                               CredentialSource::kSignIn)) {
    spdlog::info("Sign-in finished after the session changed; its session was not kept");
  }
  return answer_record(*reply);
}

CommandResult desktop_auth_refresh(const Args& args, ServiceContext& ctx) {
  Json body = {{"refresh_token", args.str("refreshToken")}};
  auto started = session_started(ctx.session);
  auto reply = signin_post<DesktopAuthRefreshResponse>("refresh", api_base_url(),
                                                       "/app/auth/desktop/refresh", body);
  if (!reply) return fail(reply.error());
  if (!store_signin_credential(ctx.session, started, reply->access_token, std::nullopt,
                               CredentialSource::kRenewal)) {
    spdlog::info("Session refresh finished after the session changed; its session was not kept");
  }
  return answer_record(*reply);
}

CommandResult desktop_auth_logout(const Args& args, ServiceContext& ctx) {
  auto credential = ctx.session.auth_token.copy();
  Json body = {{"refresh_token", args.str("refreshToken")}};
  auto reply = signin_post<DesktopAuthLogoutResponse>("logout", api_base_url(),
                                                      "/app/auth/desktop/logout", body, credential);
  if (!reply) return fail(reply.error());
  end_session(ctx.session);
  return answer_record(*reply);
}

}  // namespace qv
