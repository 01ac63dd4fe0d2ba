/*
 * Maps each command name the page may send to its body through one constant table of 24 entries.
 * command_table hands out the whole table as a read-only view, and find_command searches it by
 * exact name. Nothing in the table changes after start, so lookups share no mutable state.
 */
#include "commands/command_table.h"

#include <array>

#include "commands/download_commands.h"
#include "commands/file_commands.h"
#include "commands/queue_commands.h"
#include "commands/settings_commands.h"

namespace dz {
namespace {

// Only get_system_info sets the third field, so it alone runs on the dispatching thread. The array
// size must equal the entry count: a shorter list would leave default entries with no body.
const std::array<CommandEntry, 24> kCommands = {{
    {"add_download", commands::add_download},
    {"add_batch_downloads", commands::add_batch_downloads},
    {"get_all_downloads", commands::get_all_downloads},
    {"get_download", commands::get_download},
    {"pause_download", commands::pause_download},
    {"resume_download", commands::resume_download},
    {"cancel_download", commands::cancel_download},
    {"pause_all", commands::pause_all},
    {"resume_all", commands::resume_all},
    {"cancel_all", commands::cancel_all},
    {"clear_completed", commands::clear_completed},
    {"reorder_queue", commands::reorder_queue},
    {"schedule_download", commands::schedule_download},
    {"probe_url", commands::probe_url},
    {"get_settings", commands::get_settings},
    {"update_settings", commands::update_settings},
    {"get_default_save_dir", commands::get_default_save_dir},
    {"open_download_file", commands::open_download_file},
    {"open_download_folder", commands::open_download_folder},
    {"calculate_checksum", commands::calculate_checksum},
    {"get_global_stats", commands::get_global_stats},
    {"import_url_list", commands::import_url_list},
    {"get_system_info", commands::get_system_info, true},
    {"select_folder", commands::select_folder},
}};

}  // namespace

std::span<const CommandEntry> command_table() {
  return kCommands;
}

// Linear scan of at most 24 comparisons. The first matching entry wins, so a duplicated name would
// hide the later entry.
const CommandEntry* find_command(std::string_view name) {
  for (const auto& entry : kCommands) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace dz
