/*
 * Forwards the settings, default-folder and statistics commands to the download manager, and the
 * system-information command to the machine hints. Only update_settings reads an argument; it
 * answers true once the manager accepts the settings, or else the manager's error.
 */
#include "commands/settings_commands.h"

#include "commands/machine_hints.h"

namespace dz::commands {

CommandResult get_settings(CommandContext& context, const CommandArgs&) {
  return to_json_value(context.manager->settings());
}

CommandResult update_settings(CommandContext& context, const CommandArgs& args) {
  auto settings = args.settings("settings");
  if (!settings) return Error{settings.error()};
  if (Status updated = context.manager->update_settings(std::move(*settings)); !updated) {
    return Error{updated.error()};
  }
  return nlohmann::ordered_json(true);
}

CommandResult get_default_save_dir(CommandContext& context, const CommandArgs&) {
  return nlohmann::ordered_json(context.manager->default_save_dir());
}

CommandResult get_global_stats(CommandContext& context, const CommandArgs&) {
  return to_json_value(context.manager->get_global_stats());
}

CommandResult get_system_info(CommandContext&, const CommandArgs&) {
  // Asks the system afresh on each call, so the answer follows any change to the process's CPU
  // set.
  return to_json_value(system_info_for(available_cpu_cores()));
}

}  // namespace dz::commands
