// The settings, statistics and system-information commands. Bodies run on a command thread, except
// get_system_info, which is cheap and runs on the UI thread.
#pragma once

#include "commands/command_context.h"

namespace dz::commands {

CommandResult get_settings(CommandContext& context, const CommandArgs& args);
CommandResult update_settings(CommandContext& context, const CommandArgs& args);
CommandResult get_default_save_dir(CommandContext& context, const CommandArgs& args);
CommandResult get_global_stats(CommandContext& context, const CommandArgs& args);
CommandResult get_system_info(CommandContext& context, const CommandArgs& args);

}  // namespace dz::commands
