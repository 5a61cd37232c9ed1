// The argument of submit_to_inbox, written back unchanged as the request body.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/app_version.hpp"
#include "model/record.hpp"

namespace qv {

// Holds one submission to the agents' inbox, with the field table by which the record templates
// read and write it. A missing source or client_version key gets its default, while an explicit
// null client_version stays empty. The initialisers give the same defaults to a value built in
// code, so the two places must agree.
struct InboxSubmitPayload {
  std::optional<std::string> source_url;
  std::optional<std::string> page_title;
  std::optional<std::string> selected_text;
  std::optional<std::string> intent;
  Json payload;  // required; null is a value
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> notes;
  std::string source = "desktop";
  std::optional<std::string> client_version = kAppVersion;
};

namespace detail {
inline std::string default_source() {
  return "desktop";
}
inline std::optional<std::string> default_client_version() {
  return kAppVersion;
}
}  // namespace detail

template <>
struct RecordSpec<InboxSubmitPayload> {
  static constexpr std::string_view name = "InboxSubmitPayload";
  // Tuple order is both the order written out and the position in array form; seven elements
  // suffice there, since only the last two entries have defaults.
  static constexpr auto fields = std::make_tuple(
      field("source_url", &InboxSubmitPayload::source_url),
      field("page_title", &InboxSubmitPayload::page_title),
      field("selected_text", &InboxSubmitPayload::selected_text),
      field("intent", &InboxSubmitPayload::intent), field("payload", &InboxSubmitPayload::payload),
      field("tags", &InboxSubmitPayload::tags), field("notes", &InboxSubmitPayload::notes),
      with_default("source", &InboxSubmitPayload::source, &detail::default_source),
      with_default("client_version", &InboxSubmitPayload::client_version,
                   &detail::default_client_version));
};

}  // namespace qv
