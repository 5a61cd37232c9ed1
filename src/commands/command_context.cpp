/*
 * Stops the commands' background work: file box, then keyring, then runtime.
 */
#include "commands/command_context.hpp"

namespace qv {

void end_background_work(CommandContext& ctx) {
  end_file_box_work(ctx.files);
  ctx.keyring.stop();
  ctx.runtime.stop();
}

}  // namespace qv
