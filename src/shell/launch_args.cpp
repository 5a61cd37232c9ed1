/*
 * Sorts a launch's arguments by prefix and prepares them for use and for the log. Each collecting
 * function walks the whole list on its own and leaves it unchanged, so one argument can appear in
 * several results: a sign-in link is also among the links of collect_app_links.
 */
#include "shell/launch_args.hpp"

#include <glib.h>
#include <spdlog/spdlog.h>

#include "model/read_faults.hpp"

namespace qv {

namespace {

std::vector<std::string> with_prefix(std::span<const std::string> args, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& a : args) {
    if (std::string_view(a).starts_with(prefix)) out.push_back(a);
  }
  return out;
}

}  // namespace

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  // Starts at 0, so the program's own name stays in the list.
  for (int i = 0; i < argc && argv[i]; ++i) {
    std::string_view arg(argv[i]);
    if (!g_utf8_validate(arg.data(), static_cast<gssize>(arg.size()), nullptr)) {
      spdlog::warn("Ignoring a command-line argument that is not valid UTF-8: {}",
                   debug_quoted(arg));
      continue;
    }
    args.emplace_back(arg);
  }
  return args;
}

std::vector<std::string> collect_auth_callback_urls(std::span<const std::string> args) {
  return with_prefix(args, kAuthCallbackPrefix);
}

std::vector<std::string> collect_stowbay_upload_urls(std::span<const std::string> args) {
  return with_prefix(args, kStowbayUploadPrefix);
}

std::vector<std::string> collect_app_links(std::span<const std::string> args) {
  return with_prefix(args, kAppLinkPrefix);
}

std::vector<std::string> collect_other_app_links(std::span<const std::string> args) {
  std::vector<std::string> out;
  for (auto& link : collect_app_links(args)) {
    std::string_view l = link;
    if (!l.starts_with(kAuthCallbackPrefix) && !l.starts_with(kStowbayUploadPrefix)) {
      out.push_back(std::move(link));
    }
  }
  return out;
}

std::vector<std::string> collect_cli_upload_paths(std::span<const std::string> args) {
  std::vector<std::string> out;
  bool collecting = false;
  for (const auto& a : args) {
    // Tested before the dash below, or a repeated option would end the walk. The arguments a,
    // --stowbay-upload, b, --stowbay-upload, c, -v, d give b and c.
    if (a == kCliUploadOption) {
      collecting = true;
      continue;
    }
    if (!collecting) continue;
    if (a.starts_with('-')) break;
    out.push_back(a);
  }
  return out;
}

std::vector<std::string> absolute_against(std::vector<std::string> paths,
                                          const std::filesystem::path& folder) {
  for (auto& p : paths) {
    // Joining the empty path would turn it into the folder itself. Otherwise the folder is only
    // put in front, without resolving dots: ../b against /home/u becomes /home/u/../b.
    if (p.empty() || p.starts_with('/') || p.starts_with(kAppLinkPrefix)) continue;
    p = (folder / p).string();
  }
  return paths;
}

std::string elide_link_query(std::string_view arg) {
  if (!arg.starts_with(kAppLinkPrefix)) return std::string(arg);
  auto q = arg.find('?');
  if (q == std::string_view::npos) return std::string(arg);
  return std::string(arg.substr(0, q)) + "?…";
}

std::string args_for_log(std::span<const std::string> args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    // Elided before quoting, because the prefix test needs the argument's own first characters,
    // not an opening quote.
    out += debug_quoted(elide_link_query(args[i]));
  }
  return out + "]";
}

}  // namespace qv
