// What a launch's command line asks for: sign-in and upload links, other
// application links, and the paths after --stowbay-upload. The same rules
// serve the first launch and the later launches that the running instance
// receives.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr char kAuthCallbackPrefix[] = "quorvane://auth/callback";
inline constexpr char kStowbayUploadPrefix[] = "quorvane://stowbay/upload";
inline constexpr char kAppLinkPrefix[] = "quorvane://";
inline constexpr char kCliUploadOption[] = "--stowbay-upload";

// The command-line arguments that are UTF-8 text, in order. An argument that
// is not (a file name in another encoding) is left out with a warning naming
// it, rather than handed on as a different path or link.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// The arguments that begin with kAuthCallbackPrefix, or with
// kStowbayUploadPrefix (byte-exact), whole and in order.
std::vector<std::string> collect_auth_callback_urls(std::span<const std::string> args);
std::vector<std::string> collect_stowbay_upload_urls(std::span<const std::string> args);
// Every "quorvane://" argument that is neither a sign-in nor an upload link
// (the connected-app return and the like).
std::vector<std::string> collect_other_app_links(std::span<const std::string> args);
// Every "quorvane://" argument.
std::vector<std::string> collect_app_links(std::span<const std::string> args);

// Paths after --stowbay-upload: collecting starts at the option, a repeated
// option is skipped, an argument beginning with "-" ends the walk; the empty
// argument is a path.
std::vector<std::string> collect_cli_upload_paths(std::span<const std::string> args);

// A later launch's relative paths, made absolute against the folder that
// launch ran in. Absolute paths, the empty path and application links stay
// as they are.
std::vector<std::string> absolute_against(std::vector<std::string> paths,
                                          const std::filesystem::path& folder);

// An application link with its query (a one-time sign-in code, a list of
// paths) replaced by "?…", for the log. Other arguments unchanged.
std::string elide_link_query(std::string_view arg);

// The argument list as the log shows it: ["a", "b \"q\""], each argument
// quoted with quotes, backslashes and C0 controls escaped, link queries
// elided. The log line escapes the other controls (see service/logging.hpp).
std::string args_for_log(std::span<const std::string> args);

}  // namespace qv
