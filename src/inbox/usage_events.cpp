// Traces the page leaves outside itself: usage events sent to the service,
// which never fail towards the page, and the page's own log lines.
#include <array>
#include <utility>

#include <spdlog/spdlog.h>

#include "inbox/inbox_commands.hpp"
#include "model/read_faults.hpp"
#include "service/service_frame.hpp"

namespace qv {

namespace {

// The one analytics provider that receives the program's usage events.
constexpr char kAnalyticsProvider[] = "pulsora";

constexpr std::array<std::pair<std::string_view, spdlog::level::level_enum>, 4> kLogLevels{{
    {"error", spdlog::level::err},
    {"warn", spdlog::level::warn},
    {"info", spdlog::level::info},
    {"debug", spdlog::level::debug},
}};

spdlog::level::level_enum page_log_level(std::string_view word) {
  for (const auto& [name, level] : kLogLevels) {
    if (name == word) return level;
  }
  return spdlog::level::info;
}

}  // namespace

CommandResult track_analytics(const Args& args, ServiceContext& ctx) {
  auto credential = copy_credential(ctx.session);
  if (!credential) return answer_null();
  Json body = {{"eventName", args.str("eventName")},
               {"properties", args.any("properties").value_or(Json::object())},
               {"providers", Json::array({kAnalyticsProvider})},
               {"source", "desktop"}};
  ServiceRequest request{"POST", "/app/analytics/track", write_json(body)};
  request.discard_body = true;
  (void)send_service(*credential, request);  // every outcome is ignored
  return answer_null();
}

CommandResult log_event(const Args& args, ServiceContext&) {
  // Quoted, so that a message cannot pass for lines of the program's own.
  spdlog::log(page_log_level(args.str("level")), "[frontend] {}",
              debug_quoted(args.str("message")));
  return answer_null();
}

}  // namespace qv
