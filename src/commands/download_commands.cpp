#include "commands/download_commands.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "importer/url_list.h"

namespace dz::commands {

CommandResult add_download(CommandContext& context, const CommandArgs& args) {
  auto request = args.request("req");
  if (!request) return Error{request.error()};
  return to_json_value(context.manager->add_download(*request));
}

CommandResult add_batch_downloads(CommandContext& context, const CommandArgs& args) {
  // The whole list is read first: one bad element fails the batch before anything is added.
  auto requests = args.requests("items");
  if (!requests) return Error{requests.error()};
  return to_json_value(context.manager->add_batch_downloads(*requests));
}

CommandResult get_all_downloads(CommandContext& context, const CommandArgs&) {
  // Polled: the text is written under the read lock, with no copy of the list and no tree.
  return CommandAnswer::compact_json(context.manager->downloads_json());
}

CommandResult get_download(CommandContext& context, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  return to_json_value(context.manager->get_download(*id));
}

CommandResult probe_url(CommandContext& context, const CommandArgs& args) {
  auto url = args.text("url");
  if (!url) return Error{url.error()};
  auto probed = context.probe.probe(*url);
  if (!probed) return Error{probed.error()};
  return to_json_value(*probed);
}

CommandResult import_url_list(CommandContext&, const CommandArgs& args) {
  auto content_or_path = args.text("contentOrPath");
  if (!content_or_path) return Error{content_or_path.error()};
  const std::string& text = *content_or_path;

  // A text holding NUL names no file (the system would read it cut short at the NUL).
  if (text.find('\0') == std::string::npos) {
    std::error_code error;
    const auto status = std::filesystem::status(std::filesystem::path(text), error);
    if (!error && std::filesystem::is_regular_file(status)) {
      auto items = parse_url_list_file(text);
      if (!items) return Error{"Failed to read file: " + items.error()};
      return to_json_value(*items);
    }
  }
  return to_json_value(parse_url_list_content(text));
}

}  // namespace dz::commands
