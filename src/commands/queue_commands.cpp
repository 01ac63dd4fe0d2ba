/*
 * Turns the queue-control commands into calls on the download manager. Each command reads its
 * named arguments in order and returns the first argument error unchanged before touching the
 * manager. Commands for one download answer with the manager's boolean. pause_all, resume_all,
 * cancel_all and clear_completed answer true once the call returns. schedule_download passes on
 * the manager's error or its value.
 */
#include "commands/queue_commands.h"

namespace dz::commands {

CommandResult pause_download(CommandContext& context, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  return nlohmann::ordered_json(context.manager->pause_download(*id));
}

CommandResult resume_download(CommandContext& context, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  return nlohmann::ordered_json(context.manager->resume_download(*id));
}

CommandResult cancel_download(CommandContext& context, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  // When the flag cannot be read, the command stops here, before the manager is called, so nothing
  // is paused or cancelled.
  auto delete_file = args.boolean("deleteFile");
  if (!delete_file) return Error{delete_file.error()};
  return nlohmann::ordered_json(context.manager->cancel_download(*id, *delete_file));
}

CommandResult pause_all(CommandContext& context, const CommandArgs&) {
  context.manager->pause_all();
  return nlohmann::ordered_json(true);
}

CommandResult resume_all(CommandContext& context, const CommandArgs&) {
  context.manager->resume_all();
  return nlohmann::ordered_json(true);
}

CommandResult cancel_all(CommandContext& context, const CommandArgs& args) {
  auto delete_files = args.boolean("deleteFiles");
  if (!delete_files) return Error{delete_files.error()};
  // The manager's cancel_all returns nothing, so the answer reports neither how many downloads
  // were removed nor whether any file could not be deleted.
  context.manager->cancel_all(*delete_files);
  return nlohmann::ordered_json(true);
}

CommandResult clear_completed(CommandContext& context, const CommandArgs&) {
  context.manager->clear_completed();
  return nlohmann::ordered_json(true);
}

CommandResult reorder_queue(CommandContext& context, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  auto direction = args.text("direction");
  if (!direction) return Error{direction.error()};
  return nlohmann::ordered_json(context.manager->reorder_queue(*id, *direction));
}

CommandResult schedule_download(CommandContext& context, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  // The manager's Result decides whether the given time is accepted. Its error text reaches the
  // page unchanged.
  auto epoch_millis = args.integer("epochMillis");
  if (!epoch_millis) return Error{epoch_millis.error()};
  auto scheduled = context.manager->schedule_download(*id, *epoch_millis);
  if (!scheduled) return Error{scheduled.error()};
  return nlohmann::ordered_json(*scheduled);
}

}  // namespace dz::commands
