// Records of the StowBay file box: the file entry, the service's replies that
// carry entries or counts, and what the file-box commands answer or emit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/record.hpp"

namespace qv {

// One file in the file box as the service describes it. `file_size` needs its
// key (null allowed) and is read leniently.
struct StowbayFileEntry {
  std::optional<std::string> id;
  std::optional<std::string> filename;
  std::optional<std::int64_t> file_size;
  std::optional<std::string> file_size_formatted;
  std::optional<std::string> mime_type;
  std::optional<std::string> created_at;
  std::optional<bool> is_public;
  std::optional<std::string> share_url;
  std::optional<std::string> shared_at;
};

template <>
struct RecordSpec<StowbayFileEntry> {
  static constexpr std::string_view name = "StowbayFileEntry";
  static constexpr auto fields = std::make_tuple(
      field("id", &StowbayFileEntry::id), field("filename", &StowbayFileEntry::filename),
      lenient_i64("file_size", &StowbayFileEntry::file_size, Presence::kKeyRequired),
      field("file_size_formatted", &StowbayFileEntry::file_size_formatted),
      field("mime_type", &StowbayFileEntry::mime_type),
      field("created_at", &StowbayFileEntry::created_at),
      field("is_public", &StowbayFileEntry::is_public),
      field("share_url", &StowbayFileEntry::share_url),
      field("shared_at", &StowbayFileEntry::shared_at));
};

namespace detail {
inline std::optional<std::int64_t> no_count() {
  return std::nullopt;
}
inline std::int64_t zero_count() {
  return 0;
}
}  // namespace detail

// The reply to a listing. `total` is read strictly.
struct StowbayListResponse {
  bool ok = false;
  std::optional<std::vector<StowbayFileEntry>> files;
  std::optional<std::int64_t> total;
};

template <>
struct RecordSpec<StowbayListResponse> {
  static constexpr std::string_view name = "StowbayListResponse";
  static constexpr auto fields = std::make_tuple(
      field("ok", &StowbayListResponse::ok), field("files", &StowbayListResponse::files),
      with_default("total", &StowbayListResponse::total, &detail::no_count));
};

// The reply to sharing or unsharing one file.
struct StowbayShareResponse {
  bool ok = false;
  std::optional<StowbayFileEntry> file;
};

template <>
struct RecordSpec<StowbayShareResponse> {
  static constexpr std::string_view name = "StowbayShareResponse";
  static constexpr auto fields = std::make_tuple(field("ok", &StowbayShareResponse::ok),
                                                 field("file", &StowbayShareResponse::file));
};

// The reply to the upload of one file; only the first entry is used.
struct StowbayUploadResponse {
  bool ok = false;
  std::optional<std::vector<StowbayFileEntry>> files;
};

template <>
struct RecordSpec<StowbayUploadResponse> {
  static constexpr std::string_view name = "StowbayUploadResponse";
  static constexpr auto fields = std::make_tuple(field("ok", &StowbayUploadResponse::ok),
                                                 field("files", &StowbayUploadResponse::files));
};

// The reply to withdrawing every public link: an absent count is 0, null is
// a fault.
struct StowbayDisableAllResponse {
  bool ok = false;
  std::int64_t disabled = 0;
};

template <>
struct RecordSpec<StowbayDisableAllResponse> {
  static constexpr std::string_view name = "StowbayDisableAllResponse";
  static constexpr auto fields = std::make_tuple(
      field("ok", &StowbayDisableAllResponse::ok),
      with_default("disabled", &StowbayDisableAllResponse::disabled, &detail::zero_count));
};

// What list_stowbay_files answers. Written only.
struct StowbayListResult {
  std::vector<StowbayFileEntry> files;
  std::int64_t total = 0;
};

template <>
struct RecordSpec<StowbayListResult> {
  static constexpr std::string_view name = "StowbayListResult";
  static constexpr auto fields = std::make_tuple(field("files", &StowbayListResult::files),
                                                 field("total", &StowbayListResult::total));
};

// One stored file of an upload. Written only.
struct StowbayUploadedFile {
  std::string id;
  std::string filename;
  std::optional<std::int64_t> file_size;
  std::optional<std::string> file_size_formatted;
  std::optional<std::string> mime_type;
};

template <>
struct RecordSpec<StowbayUploadedFile> {
  static constexpr std::string_view name = "StowbayUploadedFile";
  static constexpr auto fields = std::make_tuple(
      field("id", &StowbayUploadedFile::id), field("filename", &StowbayUploadedFile::filename),
      field("file_size", &StowbayUploadedFile::file_size),
      field("file_size_formatted", &StowbayUploadedFile::file_size_formatted),
      field("mime_type", &StowbayUploadedFile::mime_type));
};

// One failed file of an upload. Written only.
struct StowbayUploadFailure {
  std::string path;
  std::string error;
};

template <>
struct RecordSpec<StowbayUploadFailure> {
  static constexpr std::string_view name = "StowbayUploadFailure";
  static constexpr auto fields = std::make_tuple(field("path", &StowbayUploadFailure::path),
                                                 field("error", &StowbayUploadFailure::error));
};

// What upload_to_stowbay answers. Written only.
struct StowbayUploadResult {
  bool ok = true;
  std::vector<StowbayUploadedFile> uploaded;
  std::vector<StowbayUploadFailure> failed;
};

template <>
struct RecordSpec<StowbayUploadResult> {
  static constexpr std::string_view name = "StowbayUploadResult";
  static constexpr auto fields = std::make_tuple(field("ok", &StowbayUploadResult::ok),
                                                 field("uploaded", &StowbayUploadResult::uploaded),
                                                 field("failed", &StowbayUploadResult::failed));
};

// The payload of "stowbay-upload-progress". Written only.
struct StowbayUploadProgress {
  std::string path;
  std::string filename;
  std::string status;  // "started", "completed" or "failed"
  std::uint64_t index = 0;
  std::uint64_t total = 0;
  std::optional<std::string> error;
  std::optional<std::string> file_id;
};

template <>
struct RecordSpec<StowbayUploadProgress> {
  static constexpr std::string_view name = "StowbayUploadProgress";
  static constexpr auto fields = std::make_tuple(
      field("path", &StowbayUploadProgress::path),
      field("filename", &StowbayUploadProgress::filename),
      field("status", &StowbayUploadProgress::status),
      field("index", &StowbayUploadProgress::index), field("total", &StowbayUploadProgress::total),
      field("error", &StowbayUploadProgress::error),
      field("file_id", &StowbayUploadProgress::file_id));
};

// One listed watched folder: whether it is watched, and if not why (null
// when it is). What get_watched_folder_states answers, in list order, and
// what the event "watched-folders-changed" carries. Written only.
struct WatchedFolderState {
  std::string path;
  bool watching = false;
  std::optional<std::string> problem;
};

template <>
struct RecordSpec<WatchedFolderState> {
  static constexpr std::string_view name = "WatchedFolderState";
  static constexpr auto fields = std::make_tuple(field("path", &WatchedFolderState::path),
                                                 field("watching", &WatchedFolderState::watching),
                                                 field("problem", &WatchedFolderState::problem));
};

}  // namespace qv
