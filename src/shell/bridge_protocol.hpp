// The bridge between the page and the native side, as text.
//
// The script injected at document start in the top frame defines a frozen
// global `window.quorvaneShell`:
//   invoke(name, args) -> Promise of the JSON result, rejected with the error string
//   listen(event, handler) -> Promise of an unlisten function; handler({event, payload})
// and serves the page's Notification object through the shell.
//
// A call travels as JSON text {token, cmd, args} to the script message handler
// kBridgeHandlerName, whose reply is JSON text {"ok": value} or {"err": text}.
// The token is made once per run and known only to the injected script, so a
// frame the script was not injected into cannot call.
//
// Events reach the page through the hidden function kDeliverFunction(event,
// payload_json_text); the page's handlers receive the parsed payload.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "main/command_args.hpp"
#include "main/command_result.hpp"

namespace qv {

inline constexpr char kBridgeHandlerName[] = "quorvaneBridge";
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
  std::string token;
  std::string cmd;
  CallArgs args;
};

// Reads a call's text. Arguments that are absent or null become {}.
std::expected<BridgeCall, std::string> parse_bridge_call(std::string_view text);

// The reply text for a command's result.
std::string bridge_reply(const CommandResult& result);

// A new random token for this run (hex).
std::string make_bridge_token();

// The injected script, carrying the token.
std::string bridge_script(std::string_view token);

}  // namespace qv
