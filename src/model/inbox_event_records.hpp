// Records of the two polls: the inbox events and the desktop notifications.
// The service's replies are read only, the poll results written only; the
// elements are read inside a reply and written inside a result.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/record.hpp"

namespace qv {

// The same type is read from the service and handed on in the poll result, so changing a member or
// its key alters both sides at once.
struct InboxEvent {
  std::string event_id;
  // Plain text, so this record does not limit which kinds may arrive.
  std::string type;
  std::optional<std::string> item_id;
  // Kept as the text received; nothing here parses it as a time.
  std::string occurred_at;
  std::string title;
  std::string message;
  std::optional<std::string> source_url;
  std::optional<std::string> page_title;
};

// This list is the only link between keys and members: a member left out of it is neither read nor
// written. Each field has a single key, used in both directions, unlike the renamed fields of the
// connected apps.
template <>
struct RecordSpec<InboxEvent> {
  static constexpr std::string_view name = "InboxEvent";
  static constexpr auto fields = std::make_tuple(
      field("event_id", &InboxEvent::event_id), field("type", &InboxEvent::type),
      field("item_id", &InboxEvent::item_id), field("occurred_at", &InboxEvent::occurred_at),
      field("title", &InboxEvent::title), field("message", &InboxEvent::message),
      field("source_url", &InboxEvent::source_url), field("page_title", &InboxEvent::page_title));
};

struct DesktopNotification {
  std::string id;
  std::string type;
  std::string title;
  std::string message;
  // Held as parsed Json, so its shape is not fixed here and can differ between notifications.
  std::optional<Json> payload;
  std::string source;
  std::string created_at;
};

template <>
struct RecordSpec<DesktopNotification> {
  static constexpr std::string_view name = "DesktopNotification";
  static constexpr auto fields = std::make_tuple(
      field("id", &DesktopNotification::id), field("type", &DesktopNotification::type),
      field("title", &DesktopNotification::title), field("message", &DesktopNotification::message),
      field("payload", &DesktopNotification::payload),
      field("source", &DesktopNotification::source),
      field("created_at", &DesktopNotification::created_at));
};

// The list and the cursor are optional here but plain in InboxEventsResult, so the code that
// builds the result must decide what a missing one becomes.
struct InboxEventsResponse {
  bool ok = false;
  std::optional<std::vector<InboxEvent>> events;
  std::optional<std::string> next_cursor;
  std::optional<std::string> server_time;
};

// The RecordSpec of the element type stands above this one, because an explicit specialization
// must be declared before anything instantiates it.
template <>
struct RecordSpec<InboxEventsResponse> {
  static constexpr std::string_view name = "InboxEventsResponse";
  static constexpr auto fields = std::make_tuple(
      field("ok", &InboxEventsResponse::ok), field("events", &InboxEventsResponse::events),
      field("next_cursor", &InboxEventsResponse::next_cursor),
      field("server_time", &InboxEventsResponse::server_time));
};

// Has the same shape as InboxEventsResponse, but its list arrives under "notifications" instead of
// "events", so each poll needs its own record.
struct DesktopNotifPollResponse {
  bool ok = false;
  std::optional<std::vector<DesktopNotification>> notifications;
  std::optional<std::string> next_cursor;
  std::optional<std::string> server_time;
};

template <>
struct RecordSpec<DesktopNotifPollResponse> {
  static constexpr std::string_view name = "DesktopNotifPollResponse";
  static constexpr auto fields =
      std::make_tuple(field("ok", &DesktopNotifPollResponse::ok),
                      field("notifications", &DesktopNotifPollResponse::notifications),
                      field("next_cursor", &DesktopNotifPollResponse::next_cursor),
                      field("server_time", &DesktopNotifPollResponse::server_time));
};

// The result of poll_inbox_events. Written only.
struct InboxEventsResult {
  // Starts as false, so a result that nobody filled in does not pass for a success.
  bool ok = false;
  std::vector<InboxEvent> events;
  // Has no state for "none": unless it is set, it stays an empty string.
  std::string next_cursor;
  // Stays optional as in the reply, so a missing time can be passed on without inventing one.
  std::optional<std::string> server_time;
};

// The strings are the keys that the receiver of the result sees, so a member can be renamed freely
// but its key cannot.
template <>
struct RecordSpec<InboxEventsResult> {
  static constexpr std::string_view name = "InboxEventsResult";
  static constexpr auto fields = std::make_tuple(
      field("ok", &InboxEventsResult::ok), field("events", &InboxEventsResult::events),
      field("next_cursor", &InboxEventsResult::next_cursor),
      field("server_time", &InboxEventsResult::server_time));
};

// The result of poll_desktop_notifications. Written only.
struct DesktopNotifPollResult {
  bool ok = false;
  // An empty vector stands for no notifications; a list missing from the reply cannot be told
  // apart here.
  std::vector<DesktopNotification> notifications;
  std::string next_cursor;
  std::optional<std::string> server_time;
};

template <>
struct RecordSpec<DesktopNotifPollResult> {
  static constexpr std::string_view name = "DesktopNotifPollResult";
  static constexpr auto fields =
      std::make_tuple(field("ok", &DesktopNotifPollResult::ok),
                      field("notifications", &DesktopNotifPollResult::notifications),
                      field("next_cursor", &DesktopNotifPollResult::next_cursor),
                      field("server_time", &DesktopNotifPollResult::server_time));
};

}  // namespace qv
