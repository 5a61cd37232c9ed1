// Records of the agents' inbox as the service sends them: the submit reply,
// the listing reply with its items, and the acknowledgement reply. The
// submission itself is in inbox_submit_payload.hpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/record.hpp"

namespace qv {

// One item of the agents' inbox. Read inside a listing reply, written as an
// element of the listing's result.
struct InboxItem {
  std::string id;
  std::optional<std::string> source_url;
  std::optional<std::string> page_title;
  std::optional<std::string> selected_text;
  std::optional<std::string> intent;
  Json payload;  // the key is required; null is a value
  std::optional<std::vector<std::string>> tags;
  std::string status;
  std::string created_at;
};

template <>
struct RecordSpec<InboxItem> {
  static constexpr std::string_view name = "InboxItem";
  static constexpr auto fields = std::make_tuple(
      field("id", &InboxItem::id), field("source_url", &InboxItem::source_url),
      field("page_title", &InboxItem::page_title),
      field("selected_text", &InboxItem::selected_text), field("intent", &InboxItem::intent),
      field("payload", &InboxItem::payload), field("tags", &InboxItem::tags),
      field("status", &InboxItem::status), field("created_at", &InboxItem::created_at));
};

// The listing reply. Read only.
struct InboxListResponse {
  bool ok = false;
  std::optional<std::vector<InboxItem>> items;
};

template <>
struct RecordSpec<InboxListResponse> {
  static constexpr std::string_view name = "InboxListResponse";
  static constexpr auto fields = std::make_tuple(field("ok", &InboxListResponse::ok),
                                                 field("items", &InboxListResponse::items));
};

// The submit reply, handed back to the page as read.
struct InboxSubmitResponse {
  bool ok = false;
  std::optional<std::string> id;
  std::optional<std::string> created_at;
};

template <>
struct RecordSpec<InboxSubmitResponse> {
  static constexpr std::string_view name = "InboxSubmitResponse";
  static constexpr auto fields =
      std::make_tuple(field("ok", &InboxSubmitResponse::ok), field("id", &InboxSubmitResponse::id),
                      field("created_at", &InboxSubmitResponse::created_at));
};

// The acknowledgement reply, handed back to the page as read.
struct InboxAckResponse {
  bool ok = false;
};

template <>
struct RecordSpec<InboxAckResponse> {
  static constexpr std::string_view name = "InboxAckResponse";
  static constexpr auto fields = std::make_tuple(field("ok", &InboxAckResponse::ok));
};

}  // namespace qv
