/*
 * Answers what this build is and holds the unread count: set_agent_unread stores the number in the
 * session, and get_app_info copies it out again beside the version, platform and architecture.
 */
#include "commands/core_commands.hpp"

#include <fmt/format.h>

#include "model/core_records.hpp"
#include "service/http_client.hpp"

namespace qv {

std::string_view build_platform() {
  return "linux";
}

// Fixed by the compiler's target, not the running machine: an i386 build on a 64-bit system still
// answers "x86".
std::string_view build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  // __riscv is defined for 32-bit targets too, hence the width test; those answer "unknown".
  return "riscv64";
#elif defined(__powerpc64__)
  return "powerpc64";
#elif defined(__s390x__)
  return "s390x";
#else
  return "unknown";
#endif
}

CommandResult get_app_info(const Args&, ServiceContext& ctx) {
  AppInfo info{kAppVersion, std::string(build_platform()), std::string(build_arch()),
               api_base_url(), ctx.session.agent_unread.copy()};
  return answer_record(info);
}

CommandResult set_agent_unread(const Args& args, ServiceContext& ctx) {
  ctx.session.agent_unread.set(args.u32("count"));
  return answer_null();
}

CommandResult not_available(std::string_view command) {
  return fail(fmt::format("{} is not available in this build", command));
}

}  // namespace qv
