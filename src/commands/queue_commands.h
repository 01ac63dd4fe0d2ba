// The queue-control commands: pause, resume and cancel one or all downloads, clear the completed
// ones, move a waiting download, schedule one. Bodies run on a command thread; cancelling blocks
// for at most the wait for the stopping worker(s).
#pragma once

#include "commands/command_context.h"

namespace dz::commands {

CommandResult pause_download(CommandContext& context, const CommandArgs& args);
CommandResult resume_download(CommandContext& context, const CommandArgs& args);
CommandResult cancel_download(CommandContext& context, const CommandArgs& args);
CommandResult pause_all(CommandContext& context, const CommandArgs& args);
CommandResult resume_all(CommandContext& context, const CommandArgs& args);
CommandResult cancel_all(CommandContext& context, const CommandArgs& args);
CommandResult clear_completed(CommandContext& context, const CommandArgs& args);
CommandResult reorder_queue(CommandContext& context, const CommandArgs& args);
CommandResult schedule_download(CommandContext& context, const CommandArgs& args);

}  // namespace dz::commands
