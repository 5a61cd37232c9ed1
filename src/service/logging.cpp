#include "service/logging.hpp"

#include <cstdlib>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include "model/read_faults.hpp"
#include "service/text_controls.hpp"

namespace qv {

namespace {

spdlog::color_mode color_mode_from_env() {
  const char* style = std::getenv("QV_LOG_STYLE");
  std::string_view s = style ? style : "auto";
  if (s == "always") return spdlog::color_mode::always;
  if (s == "never") return spdlog::color_mode::never;
  return spdlog::color_mode::automatic;
}

// The controls, the direction controls, and the line and paragraph
// separators (U+2028, U+2029), which some readers take for a line's end.
bool needs_escape(gunichar c) {
  return is_control_character(c) || is_direction_control(c) || c == 0x2028 || c == 0x2029;
}

// The message with its controls and its bytes that are not UTF-8 escaped, or
// nothing when it holds none. Such a byte reaches a terminal that reads
// another encoding as itself: 0x9B and 0x85 are CSI and NEL there.
std::optional<std::string> escaped_controls(std::string_view message) {
  std::optional<std::string> out;
  std::size_t copied = 0;  // message[0, copied) is in *out
  for (std::size_t i = 0; i < message.size();) {
    const auto [c, length] = character_at(message, i);
    if (!c || needs_escape(*c)) {
      if (!out) out.emplace().reserve(message.size() + 16);
      out->append(message.substr(copied, i - copied));
      if (c) {
        append_escaped_control(*out, *c);
      } else {
        *out += fmt::format("\\x{:02x}", static_cast<unsigned char>(message[i]));
      }
      copied = i + length;
    }
    i += length;
  }
  if (out) out->append(message.substr(copied));
  return out;
}

class EscapingSink final : public spdlog::sinks::sink {
 public:
  explicit EscapingSink(std::shared_ptr<spdlog::sinks::sink> inner) : inner_(std::move(inner)) {}

  void log(const spdlog::details::log_msg& msg) override {
    const auto escaped = escaped_controls(std::string_view(msg.payload.data(), msg.payload.size()));
    if (!escaped) return inner_->log(msg);
    spdlog::details::log_msg line(msg);
    line.payload = spdlog::string_view_t(escaped->data(), escaped->size());
    inner_->log(line);
  }
  void flush() override { inner_->flush(); }
  void set_pattern(const std::string& pattern) override { inner_->set_pattern(pattern); }
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
    inner_->set_formatter(std::move(formatter));
  }

 private:
  std::shared_ptr<spdlog::sinks::sink> inner_;
};

}  // namespace

std::string log_escaped(std::string_view message) {
  auto escaped = escaped_controls(message);
  return escaped ? std::move(*escaped) : std::string(message);
}

std::shared_ptr<spdlog::sinks::sink> escaping_sink(std::shared_ptr<spdlog::sinks::sink> inner) {
  return std::make_shared<EscapingSink>(std::move(inner));
}

void init_logging() {
  auto sink =
      escaping_sink(std::make_shared<spdlog::sinks::stderr_color_sink_mt>(color_mode_from_env()));
  auto logger = std::make_shared<spdlog::logger>(kLogTarget, sink);
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::trace);
  spdlog::set_default_logger(logger);
  spdlog::set_level(spdlog::level::info);
  // SPDLOG_LEVEL: "debug", or "quorvane_desktop=debug,off" and the like.
  spdlog::cfg::load_env_levels();
}

}  // namespace qv
