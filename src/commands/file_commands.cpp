#include "commands/file_commands.h"

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "host/host.h"
#include "transfer/own_file.h"

namespace dz::commands {
namespace {

namespace fs = std::filesystem;

bool path_exists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// The folder of a download's target: the path without its last component.
fs::path folder_of(const fs::path& target) {
  return target.has_parent_path() ? target.parent_path() : target;
}

// Why `folder` cannot be opened as a folder, or nothing when it is one.
std::optional<std::string> not_a_folder(const fs::path& folder) {
  std::error_code error;
  const auto status = fs::status(folder, error);
  if (error) return error.message();
  if (!fs::is_directory(status)) return std::error_code(ENOTDIR, std::generic_category()).message();
  return std::nullopt;
}

// The platform's answer to a desktop request, or "no display" while none is attached.
template <typename Request>
Status ask_platform(CommandContext& context, Request&& request) {
  Host* platform = context.platform;
  if (!platform) return Error{"no display"};
  return std::forward<Request>(request)(*platform);
}

}  // namespace

CommandResult open_download_file(CommandContext& context, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  const auto item = context.manager->get_download(*id);
  if (!item) return Error{"Download not found"};
  const fs::path target(item->save_path);
  // Only the download's own regular file goes to an application: not a FIFO or a device, not
  // where a link leads, not another download's or program's file at the path.
  const ReadOpening own = open_own_file_for_reading(*item);
  if (own.refusal == ReadRefusal::Missing) return Error{"File does not exist on disk"};
  if (own.refusal != ReadRefusal::None) return Error{"Failed to open file: " + own.error};
  if (Status opened = ask_platform(context, [&](Host& p) { return p.open_file(target); });
      !opened) {
    return Error{"Failed to open file: " + opened.error()};
  }
  return nlohmann::ordered_json(true);
}

CommandResult open_download_folder(CommandContext& context, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  const auto item = context.manager->get_download(*id);
  if (!item) return Error{"Download not found"};
  const fs::path target(item->save_path);

  Status shown;
  if (path_exists(target)) {
    shown = ask_platform(context, [&](Host& p) { return p.reveal_file(target); });
  } else {
    const fs::path folder = folder_of(target);
    if (auto why = not_a_folder(folder)) return Error{"Failed to open folder: " + *why};
    shown = ask_platform(context, [&](Host& p) { return p.open_folder(folder); });
  }
  if (!shown) return Error{"Failed to open folder: " + shown.error()};
  return nlohmann::ordered_json(true);
}

CommandResult calculate_checksum(CommandContext& context, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  auto algorithm = args.text("algorithm");
  if (!algorithm) return Error{algorithm.error()};
  auto digest = context.manager->calculate_checksum(*id, *algorithm);
  if (!digest) return Error{digest.error()};
  return nlohmann::ordered_json(*digest);
}

CommandResult select_folder(CommandContext& context, const CommandArgs& args) {
  auto default_path = args.optional_text("defaultPath");
  if (!default_path) return Error{default_path.error()};
  std::optional<fs::path> initial;
  if (*default_path && path_exists(fs::path(**default_path))) initial = fs::path(**default_path);

  // The dialog answers later on the UI thread; this command thread waits for it. A platform that
  // drops the callback unanswered breaks the promise, which reads as a cancel.
  Host* platform = context.platform;
  if (!platform) return nlohmann::ordered_json(nullptr);
  auto chosen = std::make_shared<std::promise<std::optional<std::string>>>();
  auto answer = chosen->get_future();
  platform->select_folder(kSelectFolderTitle, std::move(initial),
                          [chosen](std::optional<std::string> folder) {
                            try {
                              chosen->set_value(std::move(folder));
                            } catch (const std::future_error&) {
                              // Answered already; only the first answer counts.
                            }
                          });
  try {
    auto folder = answer.get();
    if (!folder) return nlohmann::ordered_json(nullptr);
    return nlohmann::ordered_json(*folder);
  } catch (const std::future_error&) {
    return nlohmann::ordered_json(nullptr);
  }
}

}  // namespace dz::commands
