#include "commands/dispatch.hpp"

#include <fmt/format.h>

#include "commands/command_table.hpp"

namespace qv {

namespace {

// `keyring` is given to keyring jobs, on the keyring worker's thread.
CommandResult run(const CommandSpec& spec, CommandContext& ctx, const CallArgs& args,
                  KeyringCalls* keyring = nullptr) {
  auto checked = read_args(spec.name, spec.args, args);
  if (!checked) return std::unexpected(checked.error());
  try {
    if (const auto* body = std::get_if<ServiceBody>(&spec.body)) return (*body)(*checked, ctx);
    if (const auto* body = std::get_if<KeyringBody>(&spec.body)) return (*body)(*checked, *keyring);
    return std::get<FileBoxBody>(spec.body)(*checked, ctx, ctx.files);
  } catch (const std::exception& ex) {
    // A body is not expected to throw; if one does, the call gets an error
    // instead of the process ending.
    return fail(fmt::format("{} failed: {}", spec.name, ex.what()));
  }
}

}  // namespace

bool invoke_handler(CommandContext& ctx, std::string_view name, CallArgs args, Reply reply) {
  const CommandSpec* spec = find_command(name);
  if (!spec) return false;
  if (spec->kind == CommandKind::kSync) {
    reply(run(*spec, ctx, args));
  } else if (spec->kind == CommandKind::kKeyring) {
    // Queued here, on the caller's thread, so that the order of the calls is
    // the order of the jobs.
    ctx.keyring.post([spec, &ctx, args = std::move(args), reply = std::move(reply)](
                         KeyringCalls& keyring) { reply(run(*spec, ctx, args, &keyring)); });
  } else {
    const Lane lane = spec->kind == CommandKind::kTransfer ? Lane::kTransfer : Lane::kCall;
    ctx.runtime.post([spec, &ctx, args = std::move(args),
                      reply = std::move(reply)] { reply(run(*spec, ctx, args)); },
                     lane);
  }
  return true;
}

void dispatch(CommandContext& ctx, std::string_view name, CallArgs args, Reply reply) {
  if (!invoke_handler(ctx, name, std::move(args), reply)) {
    reply(fail(fmt::format("Command {} not found", name)));
  }
}

}  // namespace qv
