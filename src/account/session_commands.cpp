// The session credential given by the page (a restored session, an API key),
// its clearing, and the older e-mail and password login. Log lines name the
// e-mail only, never the credential or the password.
#include <spdlog/spdlog.h>

#include "account/account_commands.hpp"
#include "account/session_rules.hpp"
#include "account/signin_reply_rules.hpp"
#include "service/http_client.hpp"
#include "service/service_frame.hpp"

namespace qv {

namespace {

inline constexpr char kLoginNotSupported[] =
    "Login not supported in native app. Please use save_api_key with your consumer API key.";

// The key a login reply carries: its "token" member when it has that key
// (whatever its value), else its "api_key"; only a string counts.
std::optional<std::string> login_key(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto it = reply.find("token");
  if (it == reply.end()) it = reply.find("api_key");
  if (it == reply.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

CommandResult save_api_key(const Args& args, ServiceContext& ctx) {
  auto email = args.str("email");
  store_credential(ctx.session, args.str("apiKey"), email, CredentialSource::kSignIn);
  spdlog::info("API key saved for {}", email);
  return answer_null();
}

CommandResult save_session(const Args& args, ServiceContext& ctx) {
  store_credential(ctx.session, args.str("token"), args.str("user"), CredentialSource::kRenewal);
  return answer_null();
}

CommandResult clear_session(const Args&, ServiceContext& ctx) {
  end_session(ctx.session);
  spdlog::info("Session cleared");
  return answer_null();
}

CommandResult auth_login(const Args& args, ServiceContext& ctx) {
  auto email = args.str("email");
  ServiceRequest request{"POST", "/app/login",
                         write_json(Json{{"email", email}, {"password", args.str("password")}})};
  request.client = ClientKind::kPlain;
  request.headers.emplace_back("Content-Type", "application/json");
  // Signing out, or another sign-in, wins here as over the other sign-in
  // replies.
  auto started = session_started(ctx.session);
  // The plain client's time limit bounds this request too: nothing is sent
  // without one.
  auto reply = send_service(std::nullopt, request);
  if (!reply) return fail(reply.error());
  if (!reply->success()) return fail(kLoginNotSupported);
  Json value = body_value(*reply);
  if (auto refused = service_refusal(kLoginFailed, value, kSignInNotAccepted))
    return fail(*refused);
  auto key = login_key(value);
  if (!key) return fail(kLoginNotSupported);
  if (auto refused = missing_access_token(kLoginFailed, *key)) return fail(*refused);
  if (auto stored = store_sign_in(ctx.session, started, *key, std::nullopt, email)) {
    spdlog::info("Login successful for {}", email);
  } else if (auto text = sign_in_not_kept_text(stored.error())) {
    return fail(*text);
  } else {
    spdlog::info("Login finished after the session changed; its session was not kept");
  }
  return answer_value(Json(*key));
}

}  // namespace qv
