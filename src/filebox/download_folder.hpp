// Where downloaded copies of file-box files go: a private per-user folder
// ($XDG_RUNTIME_DIR/quorvane, else the temporary folder's "quorvane-{uid}",
// mode 0700), one sub-folder per file id. Every folder and file is created
// without following links; ids map to folder names one to one and file names
// from the service are reduced to letters, digits and a few marks, so a copy
// always lands directly in its own id's folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "filebox/unique_fd.hpp"

namespace qv {

// Letters and digits of every script, "-", "." and "_" kept; every other
// character (and every byte that is not valid UTF-8) becomes "_".
std::string sanitize_download_file_name(std::string_view name);

// The folder name of an id: every byte but ASCII letters, digits, "-" and "_"
// percent-encoded ("%" and two upper-case hexadecimal digits), so that two
// ids never share a folder and no id names "." or "..". The empty id, which
// no encoding yields, gets "%".
std::string download_folder_name(std::string_view id);

// The private folder's path (not created).
std::string download_root();

// Where a copy of (id, file name) goes: its id's folder and its name, both
// checked before anything is fetched. A name that cannot be saved (empty,
// "." or "..", longer than a file name can be) fails with
// "Write error: {}"; an id folder name that is too long with
// "Temp dir error: {}".
struct DownloadTarget {
  std::string folder;
  std::string name;
};
std::expected<DownloadTarget, std::string> download_target(std::string_view id,
                                                           std::string_view filename);

// The free space a download leaves on its file system at the least: a
// twentieth of the file system, at most 1 GiB.
std::uint64_t download_free_margin(std::uint64_t file_system_bytes);
// A free-space margin as the failure text shows it: in MiB, KiB or bytes,
// whichever is the largest unit it reaches, rounded up.
std::string free_space_figure(std::uint64_t bytes);

// Partial downloads older than this cannot belong to a running download
// (which ends within its time limit), so they are removed.
inline constexpr std::chrono::minutes kStalePartialDownloadAge{10};

class DownloadFile {
 public:
  // Creates the private folder and the id folder, and removes partial
  // downloads of earlier runs left in them (kStalePartialDownloadAge). Fails
  // with "Temp dir error: {}". `free_margin` replaces download_free_margin of
  // the file system.
  static std::expected<DownloadFile, std::string> create(
      const DownloadTarget& target, std::optional<std::uint64_t> free_margin = std::nullopt);

  DownloadFile(DownloadFile&& other) noexcept;
  DownloadFile& operator=(DownloadFile&&) = delete;
  ~DownloadFile();

  // Appends bytes. Fails with "Write error: {}", or with
  // "Download failed: {}" when they would leave less than the free-space
  // margin on the file system.
  std::expected<void, std::string> write(std::string_view bytes);
  // Puts the copy in place under its name and answers its path. Given
  // `if_earlier`, a file already under that name stays as it was and the
  // commit fails with that text. Fails with "Write error: {}".
  std::expected<std::string, std::string> commit(
      const std::optional<std::string>& if_earlier = std::nullopt);

 private:
  DownloadFile() = default;
  UniqueFd folder_;
  UniqueFd file_;
  std::string temp_name_;
  std::string name_;
  std::string path_;
  std::uint64_t free_margin_ = 0;
  bool committed_ = false;
};

}  // namespace qv
