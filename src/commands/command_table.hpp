// The command table: every name the page can call, whether it answers at once
// (synchronous, on the calling thread) or as a task on the runtime (in the
// call lane, or in the transfer lane for file uploads and downloads, whose
// requests may take minutes) or as a job of the keyring worker (one at a
// time, in the order called), its arguments, and its body.
#pragma once

#include <span>
#include <string_view>
#include <variant>

#include "account/keyring_worker.hpp"
#include "filebox/filebox_state.hpp"
#include "service/command_args.hpp"
#include "service/command_result.hpp"
#include "service/service_context.hpp"

namespace qv {

enum class CommandKind { kSync, kAsync, kTransfer, kKeyring };

// A body takes the part of the shared state that its layer owns: the
// session, or (the watched-folder commands) the file box's part as well; a
// keyring job takes the keyring worker's calls.
using ServiceBody = CommandResult (*)(const Args&, ServiceContext&);
using FileBoxBody = CommandResult (*)(const Args&, ServiceContext&, FileBoxState&);
using KeyringBody = CommandResult (*)(const Args&, KeyringCalls&);
using CommandBody = std::variant<ServiceBody, FileBoxBody, KeyringBody>;

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
  std::span<const ArgSpec> args;
  CommandBody body;
};

std::span<const CommandSpec> command_table();

// Exact, case-sensitive lookup; nullptr for an unknown name.
const CommandSpec* find_command(std::string_view name);

}  // namespace qv
