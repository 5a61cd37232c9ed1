#include "shell/bridge_protocol.hpp"

#include <random>

#include <fmt/format.h>

#include "model/json.hpp"

namespace qv {

namespace {

// The script the page gets before any of its own. It keeps its own copies
// of the functions it uses, so that the page redefining them later changes
// nothing here.
constexpr std::string_view kScriptTemplate = R"JS((function () {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, 'quorvaneShell')) return;
  const token = '@TOKEN@';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers['@HANDLER@'];
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const hasOwn = Object.prototype.hasOwnProperty;

  function invoke(name, args) {
    let text;
    try {
      text = stringify({ token, cmd: String(name), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return post(text).then(
      (reply) => {
        const r = parse(reply);
        if (hasOwn.call(r, 'err')) throw r.err;
        return r.ok;
      },
      (e) => {
        throw String(e && e.message ? e.message : e);
      });
  }

  const listeners = new Map();
  let nextListener = 1;

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen: the handler is not a function');
    const id = nextListener++;
    const name = String(event);
    listeners.set(id, { name, handler });
    return invoke('event.listen', { event: name, id }).then(
      () => {
        let done = false;
        return function unlisten() {
          if (done) return Promise.resolve();
          done = true;
          listeners.delete(id);
          return invoke('event.unlisten', { event: name, id }).then(() => undefined, () => undefined);
        };
      },
      (err) => {
        listeners.delete(id);
        throw err;
      });
  }

  function deliver(event, payloadText) {
    const payload = parse(payloadText);
    for (const entry of Array.from(listeners.values())) {
      if (entry.name !== event) continue;
      try {
        entry.handler({ event, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  // The page's Notification object, served by the shell's notifications.
  class ShellNotification {
    constructor(title, options) {
      const o = options || {};
      this.title = String(title);
      this.body = o.body === undefined || o.body === null ? '' : String(o.body);
      invoke('notification.show', { title: this.title, body: this.body }).catch(() => undefined);
    }
    static get permission() {
      return 'granted';
    }
    static requestPermission(callback) {
      const p = invoke('notification.requestPermission', {});
      if (typeof callback === 'function') p.then(callback, () => undefined);
      return p;
    }
    close() {}
  }

  const hidden = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, '@DELIVER@', Object.assign({ value: deliver }, hidden));
  Object.defineProperty(window, 'Notification', {
    value: ShellNotification, writable: true, configurable: true, enumerable: false });
  Object.defineProperty(window, 'quorvaneShell', {
    value: Object.freeze({ invoke, listen }), writable: false, configurable: false, enumerable: true });
})();
)JS";

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

}  // namespace

std::expected<BridgeCall, std::string> parse_bridge_call(std::string_view text) {
  auto value = parse_json(text);
  if (!value) return std::unexpected("malformed bridge message: " + value.error());
  if (!value->is_object()) return std::unexpected("malformed bridge message: not an object");
  const Json& v = *value;
  auto token = v.find("token");
  auto cmd = v.find("cmd");
  if (token == v.end() || !token->is_string() || cmd == v.end() || !cmd->is_string()) {
    return std::unexpected("malformed bridge message: token and cmd must be strings");
  }
  auto args = v.find("args");
  Json a = (args == v.end() || args->is_null()) ? Json::object() : *args;
  return BridgeCall{token->get<std::string>(), cmd->get<std::string>(), std::move(a)};
}

std::string bridge_reply(const CommandResult& result) {
  if (result) return "{\"ok\":" + result->text + "}";
  return write_json(Json{{"err", result.error()}});
}

std::string make_bridge_token() {
  std::random_device rd;
  std::string out;
  for (int i = 0; i < 4; ++i) out += fmt::format("{:08x}", rd());
  return out;
}

std::string bridge_script(std::string_view token) {
  std::string s(kScriptTemplate);
  replace_all(s, "@TOKEN@", token);
  replace_all(s, "@HANDLER@", kBridgeHandlerName);
  replace_all(s, "@DELIVER@", kDeliverFunction);
  return s;
}

}  // namespace qv
