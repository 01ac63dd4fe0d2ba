// The 24 commands the page may invoke, by exact name (byte for byte, case-sensitive, nothing
// trimmed). Pure data; any thread.
#pragma once

#include <span>
#include <string_view>

#include "commands/command_context.h"

namespace dz {

struct CommandEntry {
  std::string_view name;
  CommandBody body;
  // Cheap and lock-free: answered at once on the thread that dispatches (the UI thread). Every
  // other command runs on a thread of its own.
  bool runs_on_dispatching_thread = false;
};

std::span<const CommandEntry> command_table();

// The command of that exact name, or nullptr.
const CommandEntry* find_command(std::string_view name);

}  // namespace dz
