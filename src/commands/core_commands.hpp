// The two commands of the core itself.
#pragma once

#include "model/app_version.hpp"
#include "service/command_args.hpp"
#include "service/command_result.hpp"
#include "service/service_context.hpp"

namespace qv {

// The build's operating-system family ("linux") and processor architecture
// (the machine name, e.g. "x86_64", "aarch64").
std::string_view build_platform();
std::string_view build_arch();

CommandResult get_app_info(const Args& args, ServiceContext& ctx);
CommandResult set_agent_unread(const Args& args, ServiceContext& ctx);

// The answer of a command whose body this build does not have.
CommandResult not_available(std::string_view command);

}  // namespace qv
