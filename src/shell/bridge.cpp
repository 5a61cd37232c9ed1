#include "shell/bridge.hpp"

#include <optional>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "commands/dispatch.hpp"
#include "model/read_faults.hpp"
#include "service/answer_once.hpp"
#include "shell/asset_protocol.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/platform_ops.hpp"

namespace qv {

namespace {

// One call's way back to the page. The WebKit and JavaScriptCore references
// are taken and released on the main thread only, whatever thread answers.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(js_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const std::string& text) {
    GObjectPtr<JSCValue> value(jsc_value_new_string(js_, text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

// Answers the page on the main thread, after everything posted before it.
// Must be called exactly once: the answer releases the WebKit reply.
Reply reply_to_page(Shell& shell, WebKitScriptMessageReply* reply, JSCContext* js,
                    std::optional<std::int64_t> id) {
  auto* pending = new PendingReply(reply, js);
  return [&shell, pending, id](CommandResult result) {
    shell.queue.post([&shell, pending, text = bridge_reply(id, result)] {
      shell.outbox.answer([&] { pending->answer(text); });
      delete pending;
    });
  };
}

bool page_is_on_origin(Shell& shell) {
  const char* uri = shell.view ? webkit_web_view_get_uri(shell.view) : nullptr;
  return uri && is_page_origin(uri);
}

// Only the channel script of the top frame can post here (see
// bridge_protocol.hpp); the page it serves must still be the application's
// own.
void handle_call(Shell& shell, BridgeCall call, Reply reply) {
  const CallOrigin origin{shell.context.config.window.label, page_is_on_origin(shell)};
  if (auto refusal = refuse_call(shell.context.permissions, call.cmd, origin)) {
    // The refusal names the caller's command: quoted, so that a foreign page
    // cannot write lines of its own into the log.
    spdlog::warn("bridge: refused {}", debug_quoted(*refusal));
    reply(fail(*refusal));
    return;
  }
  if (is_platform_operation(call.cmd)) {
    run_platform_op(shell, call.cmd, std::get<Json>(call.args), std::move(reply));
    return;
  }
  dispatch(shell.commands, call.cmd, std::move(call.args), std::move(reply));
}

std::expected<BridgeCall, std::string> read_call(JSCValue* message) {
  if (!jsc_value_is_string(message)) {
    return std::unexpected("malformed bridge message: not a string");
  }
  GCharPtr text(jsc_value_to_string(message));
  return parse_bridge_call(text.get());
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                    WebKitScriptMessageReply* script_reply, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  JSCContext* js = jsc_value_get_context(message);
  auto call = read_call(message);
  if (!call) {
    reply_to_page(shell, script_reply, js, std::nullopt)(fail(call.error()));
    return TRUE;
  }
  // Whatever happens to the call on its way, the page's promise settles.
  Reply reply = answer_once(reply_to_page(shell, script_reply, js, call->id),
                            fmt::format("{} ended without an answer", call->cmd));
  handle_call(shell, std::move(*call), std::move(reply));
  return TRUE;
}

bool has_listener(const Shell& shell, const std::string& event) {
  auto it = shell.bridge.listeners.find(event);
  return it != shell.bridge.listeners.end() && !it->second.empty();
}

void on_delivered(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GObjectPtr<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
  GErrorPtr owned(error);
  if (error) spdlog::debug("bridge: events did not reach the page: {}", error->message);
}

// Main thread. An event the page listens for goes into the outbox, which
// sends it with the events of this turn of the main loop.
void queue_for_page(Shell& shell, const std::string& event, const std::string& payload) {
  if (!shell.view || !has_listener(shell, event)) {
    spdlog::debug("bridge: no listener for event {}; dropped", event);
    return;
  }
  if (!g_utf8_validate(event.data(), event.size(), nullptr) ||
      !g_utf8_validate(payload.data(), payload.size(), nullptr)) {
    spdlog::error("bridge: event {} is not valid UTF-8; dropped", event);
    return;
  }
  shell.outbox.add_event({event, payload});
}

// Adds a script for the top frame at document start, in the named world or
// (null) the page's own.
void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world) {
  constexpr auto kFrames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  constexpr auto kWhen = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), kFrames, kWhen, world, nullptr,
                                               nullptr)
            : webkit_user_script_new(source.c_str(), kFrames, kWhen, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

void install_bridge(Shell& shell, WebKitUserContentManager* manager) {
  add_script(manager, bridge_channel_script(), kBridgeWorld);
  add_script(manager, bridge_page_script(), nullptr);
  const std::string signal =
      std::string("script-message-with-reply-received::") + kBridgeHandlerName;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, kBridgeHandlerName, kBridgeWorld);
}

void reset_page_listeners(Shell& shell) {
  shell.bridge.listeners.clear();
  shell.outbox.drop_events();
}

void deliver_to_page(Shell& shell, std::vector<PageEvent> batch) {
  if (!shell.view) return;
  static const std::string body = std::string("window.") + kDeliverFunction + "(batch);";
  webkit_web_view_call_async_javascript_function(shell.view, body.c_str(), -1,
                                                 page_event_arguments(batch), nullptr, nullptr,
                                                 nullptr, on_delivered, nullptr);
}

void emit_event(Shell& shell, std::string event, std::string payload_json) {
  shell.queue.post([&shell, event = std::move(event), payload = std::move(payload_json)] {
    queue_for_page(shell, event, payload);
  });
}

void emit_when_listened(Shell& shell, std::string event, std::string payload_json,
                        std::chrono::seconds limit) {
  shell.queue.post([&shell, event = std::move(event), payload = std::move(payload_json), limit] {
    if (has_listener(shell, event)) {
      queue_for_page(shell, event, payload);
      return;
    }
    shell.bridge.held.hold({event, payload}, limit);
  });
}

void add_page_listener(Shell& shell, const std::string& event, std::int64_t id) {
  shell.bridge.listeners[event].insert(id);
  // Queued, so the page has its answer to the listen call first.
  for (auto& held : shell.bridge.held.take(event)) {
    shell.queue.post(
        [&shell, held = std::move(held)] { queue_for_page(shell, held.event, held.payload); });
  }
}

void remove_page_listener(Shell& shell, const std::string& event, std::int64_t id) {
  auto it = shell.bridge.listeners.find(event);
  if (it == shell.bridge.listeners.end()) return;
  it->second.erase(id);
  if (it->second.empty()) shell.bridge.listeners.erase(it);
}

void ShellEvents::emit(std::string_view event, std::string payload_json) {
  emit_event(shell_, std::string(event), std::move(payload_json));
}

}  // namespace qv
