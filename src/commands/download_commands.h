// The download commands: adding one download or a batch, reading the list or one download,
// probing a URL, and turning a pasted text or a chosen file into URL-list entries. Bodies run on
// a command thread; adding and probing block for the network.
#pragma once

#include "commands/command_context.h"

namespace dz::commands {

CommandResult add_download(CommandContext& context, const CommandArgs& args);
CommandResult add_batch_downloads(CommandContext& context, const CommandArgs& args);
CommandResult get_all_downloads(CommandContext& context, const CommandArgs& args);
CommandResult get_download(CommandContext& context, const CommandArgs& args);
CommandResult probe_url(CommandContext& context, const CommandArgs& args);
CommandResult import_url_list(CommandContext& context, const CommandArgs& args);

}  // namespace dz::commands
