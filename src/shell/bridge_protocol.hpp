// The bridge between the page and the native side, as text.
//
// Two scripts are injected at document start, in the top frame only:
//
// - The page script, in the page's own script world, defines a frozen global
//   `window.quorvaneShell`:
//     invoke(name, args) -> Promise of the JSON result, rejected with the error string
//     listen(event, handler) -> Promise of an unlisten function; handler({event, payload})
//   and nothing else: the page's own code (ui/) builds the rest on these two,
//   native notifications included. It holds no secret and has no way to the
//   native side of its own: it hands each call, as JSON text {id, cmd, args},
//   to the channel script through the DOM event kCallEvent on the document,
//   and takes the answers from kReplyEvent.
//
// - The channel script runs in the script world kBridgeWorld, which no page
//   script can enter. Only there is the script message handler
//   kBridgeHandlerName registered, and only the top frame's instance of that
//   world runs a script: no other frame, and no script of the page, can post
//   to the handler. The channel forwards each call's text and hands the reply
//   text back: {"id": id, "ok": value} or {"id": id, "err": text}.
//
// Events reach the page in batches through the hidden function
// kDeliverFunction(batch_json_text), the JSON text of [[name, payload JSON
// text], ...] in the order the events were emitted; the page's handlers
// receive each parsed payload.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "service/command_args.hpp"
#include "service/command_result.hpp"

namespace qv {

inline constexpr char kBridgeWorld[] = "quorvane-bridge";
inline constexpr char kBridgeHandlerName[] = "quorvaneBridge";
inline constexpr char kCallEvent[] = "quorvane-shell-call";
inline constexpr char kReplyEvent[] = "quorvane-shell-reply";
inline constexpr char kDeliverFunction[] = "__quorvaneShellDeliver";

// Platform operations of the bridge ("service.operation").
inline constexpr char kOpEventListen[] = "event.listen";
inline constexpr char kOpEventUnlisten[] = "event.unlisten";
inline constexpr char kOpDialogOpen[] = "dialog.open";
inline constexpr char kOpShellOpen[] = "shell.open";
inline constexpr char kOpDeepLinkGetCurrent[] = "deepLink.getCurrent";
inline constexpr char kOpNotificationIsGranted[] = "notification.isPermissionGranted";
inline constexpr char kOpNotificationRequest[] = "notification.requestPermission";
inline constexpr char kOpNotificationShow[] = "notification.show";

// Events the shell itself sends (besides those of the commands):
//   "drag-drop"          {paths: [absolute paths]} files dropped on the window
//   "deep-link-received" [links] application links of a later launch that are
//                        neither sign-in nor upload links
inline constexpr char kDragDropEvent[] = "drag-drop";
inline constexpr char kDeepLinkEvent[] = "deep-link-received";

struct BridgeCall {
  std::int64_t id;
  std::string cmd;
  CallArgs args;
};

// Reads a call's text. Arguments that are absent or null become {}.
std::expected<BridgeCall, std::string> parse_bridge_call(std::string_view text);

// The reply text for a call's result; a call whose id could not be read is
// answered with the id null.
std::string bridge_reply(std::optional<std::int64_t> id, const CommandResult& result);

// The script of the page's own world.
std::string bridge_page_script();

// The script of the bridge's world.
std::string bridge_channel_script();

}  // namespace qv
