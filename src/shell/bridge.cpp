#include "shell/bridge.hpp"

#include <atomic>
#include <memory>

#include <spdlog/spdlog.h>

#include "main/dispatch.hpp"
#include "model/read_faults.hpp"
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

  void answer(const CommandResult& result) {
    const std::string text = bridge_reply(result);
    GObjectPtr<JSCValue> value(jsc_value_new_string(js_, text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

// Answers on the main thread, after everything posted before it. The first
// answer wins; a Reply dropped unanswered leaves the page's promise pending.
Reply queued_reply(Shell& shell, WebKitScriptMessageReply* reply, JSCContext* js) {
  auto slot = std::make_shared<std::atomic<PendingReply*>>(new PendingReply(reply, js));
  return [&shell, slot](CommandResult result) {
    PendingReply* pending = slot->exchange(nullptr);
    if (!pending) return;
    shell.queue.post([pending, result = std::move(result)] {
      pending->answer(result);
      delete pending;
    });
  };
}

bool page_is_on_origin(Shell& shell) {
  const char* uri = shell.view ? webkit_web_view_get_uri(shell.view) : nullptr;
  return uri && is_page_origin(uri);
}

void handle_call(Shell& shell, std::string_view text, Reply reply) {
  auto call = parse_bridge_call(text);
  if (!call) {
    reply(fail(call.error()));
    return;
  }
  const bool trusted = call->token == shell.bridge.token && page_is_on_origin(shell);
  const CallOrigin origin{shell.context.config.window.label, trusted};
  if (auto refusal = refuse_call(shell.context.permissions, call->cmd, origin)) {
    // The refusal names the caller's command: quoted, so that a foreign page
    // cannot write lines of its own into the log.
    spdlog::warn("bridge: refused {}", debug_quoted(*refusal));
    reply(fail(*refusal));
    return;
  }
  if (is_platform_operation(call->cmd)) {
    run_platform_op(shell, call->cmd, std::get<Json>(call->args), std::move(reply));
    return;
  }
  dispatch(shell.commands, call->cmd, std::move(call->args), std::move(reply));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                    WebKitScriptMessageReply* script_reply, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  Reply answer = queued_reply(shell, script_reply, jsc_value_get_context(message));
  if (!jsc_value_is_string(message)) {
    answer(fail("malformed bridge message: not a string"));
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(message));
  handle_call(shell, text.get(), std::move(answer));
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
  if (error) spdlog::debug("bridge: an event did not reach the page: {}", error->message);
}

// Main thread.
void deliver_now(Shell& shell, const std::string& event, const std::string& payload) {
  if (!shell.view || !has_listener(shell, event)) {
    spdlog::debug("bridge: no listener for event {}; dropped", event);
    return;
  }
  if (!g_utf8_validate(event.data(), event.size(), nullptr) ||
      !g_utf8_validate(payload.data(), payload.size(), nullptr)) {
    spdlog::error("bridge: event {} is not valid UTF-8; dropped", event);
    return;
  }
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  static const std::string body = std::string("window.") + kDeliverFunction + "(event, payload);";
  webkit_web_view_call_async_javascript_function(shell.view, body.c_str(), -1,
                                                 g_variant_builder_end(&args), nullptr, nullptr,
                                                 nullptr, on_delivered, nullptr);
}

}  // namespace

void install_bridge(Shell& shell, WebKitUserContentManager* manager) {
  shell.bridge.token = make_bridge_token();
  const std::string source = bridge_script(shell.bridge.token);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  const std::string signal =
      std::string("script-message-with-reply-received::") + kBridgeHandlerName;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, kBridgeHandlerName, nullptr);
}

void reset_page_listeners(Shell& shell) {
  shell.bridge.listeners.clear();
}

void emit_event(Shell& shell, std::string event, std::string payload_json) {
  shell.queue.post([&shell, event = std::move(event), payload = std::move(payload_json)] {
    deliver_now(shell, event, payload);
  });
}

void emit_when_listened(Shell& shell, std::string event, std::string payload_json,
                        std::chrono::seconds limit) {
  shell.queue.post([&shell, event = std::move(event), payload = std::move(payload_json), limit] {
    if (has_listener(shell, event)) {
      deliver_now(shell, event, payload);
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
        [&shell, held = std::move(held)] { deliver_now(shell, held.event, held.payload); });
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
