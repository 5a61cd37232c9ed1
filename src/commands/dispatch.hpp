// The command dispatch: looks a call's name up in the command table, checks
// its arguments, and runs the body at once (synchronous commands, on the
// calling thread) or as a task on the runtime (asynchronous ones). The answer
// goes to the call's reply function, from whichever thread ran the body.
#pragma once

#include <functional>
#include <string_view>

#include "commands/command_context.hpp"
#include "service/command_args.hpp"
#include "service/command_result.hpp"

namespace qv {

using Reply = std::function<void(CommandResult)>;

// Answers a known name (now or later) and returns true; for an unknown name
// answers nothing and returns false.
bool invoke_handler(CommandContext& ctx, std::string_view name, CallArgs args, Reply reply);

// invoke_handler, with an unknown name answered "Command {} not found".
void dispatch(CommandContext& ctx, std::string_view name, CallArgs args, Reply reply);

}  // namespace qv
