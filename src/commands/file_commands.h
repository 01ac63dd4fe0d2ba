// The commands that reach the file system and the desktop: opening a download's file with its
// default application, showing it in the file manager, computing a finished file's checksum, and
// the folder picker. Bodies run on a command thread; the desktop calls go through the platform
// (Host), whose descriptions fill the error texts.
#pragma once

#include "commands/command_context.h"

namespace dz::commands {

CommandResult open_download_file(CommandContext& context, const CommandArgs& args);
CommandResult open_download_folder(CommandContext& context, const CommandArgs& args);
CommandResult calculate_checksum(CommandContext& context, const CommandArgs& args);
CommandResult select_folder(CommandContext& context, const CommandArgs& args);

inline constexpr const char* kSelectFolderTitle = "Select Download Destination Folder";

}  // namespace dz::commands
