/*
 * Keeps sign-in challenges in memory and serves the routes that open, show and redeem one. start()
 * stores a challenge with a random code, connect_page() renders a link carrying that code, and
 * exchange() gives the account's reply in return for it. The route handlers share one SignIns
 * through a shared_ptr, which keeps it alive as long as they exist. Its mutex guards the table and
 * the random generator, because the server may run handlers on several threads at once.
 */
#include "browser_sign_in.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include <httplib.h>

namespace qv::testing {

namespace {

constexpr const char* kTokenChars =
    "0123456789abcdefABCDEFGHIJKLMNOPQRSTUVWXYZghijklmnopqrstuvwxyz-_";

// Works in one pass, so the ampersands it adds are not escaped again. Single quotes stay as they
// are: the result fits element text and double-quoted attributes, not single-quoted ones.
std::string html_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A text field of a JSON request body; empty when the body or field is not one.
std::string text_field(const std::string& body, const char* key) {
  // With exceptions off, a malformed body parses to a discarded value, which is not an object and
  // so ends in the empty string.
  auto json = nlohmann::json::parse(body, nullptr, false);
  return json.is_object() && json.contains(key) && json[key].is_string()
             ? json[key].get<std::string>()
             : std::string();
}

// A redeemed challenge stays in the table with `used` set, so a second exchange is refused.
struct Challenge {
  std::string state, code;
  bool used = false;
};

class SignIns {
 public:
  SignIns(std::string base_url, nlohmann::json exchange)
      : base_url_(std::move(base_url)), exchange_(std::move(exchange)) {}

  CannedReply start(const RecordedRequest& request) {
    std::string state = text_field(request.body, "state");
    // The state goes into a link and a page: only a plain token is taken.
    if (state.size() > 128 || state.find_first_not_of(kTokenChars) != std::string::npos)
      state.clear();
    // Taken before the first random_hex() call, since the generator is shared too.
    std::lock_guard lock(mutex_);
    if (state.empty()) state = random_hex();
    // Challenges are never erased, so the count alone keeps ids unique within a run: the first is
    // "challenge-1-" and 16 hex digits. The random tail makes them differ between runs.
    auto id = "challenge-" + std::to_string(challenges_.size() + 1) + "-" + random_hex();
    challenges_[id] = Challenge{state, random_hex()};
    return CannedReply::json(200, {{"ok", true},
                                   {"challenge_id", id},
                                   {"state", state},
                                   {"connect_url", base_url_ + "/connect?challenge_id=" + id},
                                   {"expires_at", "2030-01-01T00:00:00Z"}});
  }

  CannedReply connect_page(const RecordedRequest& request) {
    httplib::Params params;
    httplib::detail::parse_query_text(request.query, params);
    auto found = params.find("challenge_id");
    std::lock_guard lock(mutex_);
    // A missing parameter and an unknown id both end at end(), and so at the same 404.
    auto challenge = found == params.end() ? challenges_.end() : challenges_.find(found->second);
    if (challenge == challenges_.end()) {
      return CannedReply::text(
          404, page("No such sign-in", "<p>Start the sign-in again in the application.</p>"),
          "text/html; charset=utf-8");
    }
    // Every value is a plain token (see start): nothing to escape.
    auto link = "quorvane://auth/callback?code=" + challenge->second.code +
                "&amp;state=" + challenge->second.state + "&amp;challenge_id=" + challenge->first;
    // The name comes from the account document, not from a checked token, so it is escaped. The
    // link already has its ampersands written as entities, which suits both the attribute and the
    // visible text.
    return CannedReply::text(
        200,
        page(
            "Sign in as " + html_escaped(exchange_.value("/user/email"_json_pointer,
                                                         std::string("the sample user"))),
            "<p>This is the local sample service. Confirm to hand the sign-in back to the desktop "
            "application.</p><p><a href=\"" +
                link +
                "\">Confirm sign-in</a></p>"
                "<p>Without the quorvane link scheme registered, run the application again with "
                "this "
                "link as its argument (while the first one runs, it hands the link over):<br><code>"
                "quorvane-desktop '" +
                link + "'</code></p>"),
        "text/html; charset=utf-8");
  }

  CannedReply exchange(const RecordedRequest& request) {
    const std::string id = text_field(request.body, "challenge_id");
    const std::string code = text_field(request.body, "code");
    std::lock_guard lock(mutex_);
    auto challenge = challenges_.find(id);
    if (challenge == challenges_.end() || challenge->second.used ||
        challenge->second.code != code) {
      return CannedReply::json(400, {{"ok", false}, {"error", "unknown or used sign-in code"}});
    }
    // Set under the same lock as the check, so of two simultaneous requests with the right code
    // only one succeeds. A wrong code leaves the challenge open for another try.
    challenge->second.used = true;
    return CannedReply::json(200, exchange_);
  }

 private:
  // Inserts both arguments as they are: callers escape whatever needs it.
  static std::string page(const std::string& title, const std::string& body) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign in to Quorvane (sample)"
           "</title></head><body style=\"font-family:sans-serif;max-width:40em;margin:4em "
           "auto\"><h1>" +
           title + "</h1>" + body + "</body></html>";
  }

  // Call with the mutex held. Gives 16 hex digits, one generator step for each.
  std::string random_hex() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (auto& c : out) c = kDigits[random_() % 16];
    return out;
  }

  std::mutex mutex_;
  std::mt19937_64 random_{std::random_device{}()};
  std::map<std::string, Challenge> challenges_;
  const std::string base_url_;
  const nlohmann::json exchange_;
};

}  // namespace

void serve_browser_sign_in(ServiceDouble& service, const nlohmann::json& account) {
  auto sign_ins = std::make_shared<SignIns>(service.base_url(),
                                            account.value("exchange", nlohmann::json::object()));
  service.on("POST", "/app/auth/desktop/start",
             [sign_ins](const RecordedRequest& r) { return sign_ins->start(r); });
  service.on("GET", "/connect",
             [sign_ins](const RecordedRequest& r) { return sign_ins->connect_page(r); });
  service.on("POST", "/app/auth/desktop/exchange",
             [sign_ins](const RecordedRequest& r) { return sign_ins->exchange(r); });
}

}  // namespace qv::testing
