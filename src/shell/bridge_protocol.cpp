/*
 * Builds the two injected scripts and translates between the bridge's JSON text and C++ values. A
 * call starts as a promise in the page script, crosses to the channel script as a DOM event and is
 * posted to the native handler as text in the form parse_bridge_call reads. An answer in the form
 * bridge_reply writes goes back the same way and settles the promise with the same id. The
 * functions here keep no state: the pending calls and the listeners live in the page script's own
 * maps.
 */
#include "shell/bridge_protocol.hpp"

#include "model/json.hpp"

namespace qv {

namespace {

// The page's script, run before any of the page's own. It keeps its own
// copies of the functions it uses, so that the page redefining them later
// changes nothing here. It carries nothing the page may not see.
constexpr std::string_view kPageScript = R"JS((function () {
  'use strict';
  const hasOwn = Object.prototype.hasOwnProperty;
  if (window.top !== window || hasOwn.call(window, 'quorvaneShell')) return;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const on = EventTarget.prototype.addEventListener;
  const ShellEvent = CustomEvent;
  const doc = document;
  const calls = new Map();
  let nextCall = 1;

  on.call(doc, '@REPLY@', (e) => {
    let r;
    try {
      r = parse(e.detail);
    } catch (_) {
      return;
    }
    const call = r && calls.get(r.id);
    if (!call) return;
    calls.delete(r.id);
    if (hasOwn.call(r, 'err')) call.reject(r.err);
    else call.resolve(r.ok);
  });

  function invoke(name, args) {
    const id = nextCall++;
    let text;
    try {
      text = stringify({ id, cmd: String(name), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return new Promise((resolve, reject) => {
      calls.set(id, { resolve, reject });
      dispatch.call(doc, new ShellEvent('@CALL@', { detail: text }));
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

  // A batch of events, in order: the JSON text of [[name, payload JSON
  // text], ...].
  function deliver(batchText) {
    const batch = parse(batchText);
    for (let i = 0; i < batch.length; i += 1) {
      const event = batch[i][0];
      let payload;
      try {
        payload = parse(batch[i][1]);
      } catch (e) {
        console.error(e);
        continue;
      }
      for (const entry of Array.from(listeners.values())) {
        if (entry.name !== event) continue;
        try {
          entry.handler({ event, payload });
        } catch (e) {
          console.error(e);
        }
      }
    }
  }

  const hidden = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, '@DELIVER@', Object.assign({ value: deliver }, hidden));
  Object.defineProperty(window, 'quorvaneShell', {
    value: Object.freeze({ invoke, listen }), writable: false, configurable: false, enumerable: true });
})();
)JS";

// The channel, in the bridge's own world: the DOM is shared with the page,
// the script objects are not. It posts each call's text as it is and hands
// the reply text back.
constexpr std::string_view kChannelScript = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers['@HANDLER@'];
  if (!channel) return;
  const answer = (text) => document.dispatchEvent(new CustomEvent('@REPLY@', { detail: text }));
  document.addEventListener('@CALL@', (e) => {
    const text = e.detail;
    if (typeof text !== 'string') return;
    channel.postMessage(text).then(answer, (err) => {
      let id = null;
      try {
        id = JSON.parse(text).id;
      } catch (_) {
        // an unreadable call has no promise to settle
      }
      answer(JSON.stringify({ id, err: String(err && err.message ? err.message : err) }));
    });
  });
})();
)JS";

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement is not scanned again. With
  // "@CALL@" found at 10 and the 19 characters of "quorvane-shell-call" put in its place, the next
  // search starts at 29. `from` must not be empty, since an empty text is found at every position
  // and the loop would not end.
  for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

// Both scripts go through the same four replacements; a mark that a script lacks, such as
// @HANDLER@ in the page script, changes nothing. The values land unescaped inside single-quoted
// script strings, so these constants must not contain a quote, a backslash or a line break. None
// of them contains a mark, so the order of the replacements does not matter.
std::string fill(std::string_view script) {
  std::string s(script);
  replace_all(s, "@HANDLER@", kBridgeHandlerName);
  replace_all(s, "@CALL@", kCallEvent);
  replace_all(s, "@REPLY@", kReplyEvent);
  replace_all(s, "@DELIVER@", kDeliverFunction);
  return s;
}

}  // namespace

std::expected<BridgeCall, std::string> parse_bridge_call(std::string_view text) {
  auto value = parse_json(text);
  if (!value) return std::unexpected("malformed bridge message: " + value.error());
  if (!value->is_object()) return std::unexpected("malformed bridge message: not an object");
  const Json& v = *value;
  auto id = v.find("id");
  auto cmd = v.find("cmd");
  // The presence tests come before the type tests, so an end iterator is not dereferenced. An id
  // of 7 passes, while "7" and 1.5 are refused.
  if (id == v.end() || !id->is_number_integer() || cmd == v.end() || !cmd->is_string()) {
    return std::unexpected("malformed bridge message: id must be an integer and cmd a string");
  }
  auto args = v.find("args");
  // The page script itself replaces only undefined, so invoke(name, null) arrives here as null,
  // and a function given as args arrives as no member at all, because stringify leaves it out. A
  // value of another kind, such as an array, is passed on unchanged.
  Json a = (args == v.end() || args->is_null()) ? Json::object() : *args;
  return BridgeCall{id->get<std::int64_t>(), cmd->get<std::string>(), std::move(a)};
}

std::string bridge_reply(std::optional<std::int64_t> id, const CommandResult& result) {
  // The page script looks the id up among its pending calls, whose ids are numbers from 1 up, so a
  // reply with the id null settles nothing there.
  const std::string head = "{\"id\":" + (id ? std::to_string(*id) : std::string("null"));
  // The result's text is inserted as it is and must already be one JSON value: id 7 with the text
  // [1] gives {"id":7,"ok":[1]}. Text that does not parse would make the page script ignore the
  // reply and leave the promise pending.
  if (result) return head + ",\"ok\":" + result->text + "}";
  // An error is plain text, so it is encoded as a JSON string here; quotes in it cannot break the
  // reply.
  return head + ",\"err\":" + write_json(Json(result.error())) + "}";
}

std::string bridge_page_script() {
  return fill(kPageScript);
}

// Mirrors the page script: it listens for kCallEvent and sends kReplyEvent, so both scripts have
// to come from the same constants.
std::string bridge_channel_script() {
  return fill(kChannelScript);
}

}  // namespace qv
