/*
 * Reads a ManagerSandbox back from memory, from its files and from its trigger. A missing file
 * becomes nullopt, while an unreadable one throws.
 */
#include "support/sandbox_views.h"

#include <filesystem>
#include <stdexcept>

#include "support/files.h"

namespace dz::test {

std::vector<std::string> ids(const DownloadManager& manager) {
  std::vector<std::string> out;
  for (const auto& item : manager.downloads()) out.push_back(item.id);
  return out;
}

std::optional<std::vector<DownloadItem>> saved_list(const ManagerSandbox& sandbox) {
  if (!sandbox.state_saved()) return std::nullopt;
  return sandbox.saved();
}

std::optional<QueueSettings> saved_settings(const ManagerSandbox& sandbox) {
  const auto path = sandbox.manager->settings_path();
  if (!std::filesystem::exists(path)) return std::nullopt;
  auto settings = read_settings_file(read_file(path));
  if (!settings) throw std::runtime_error("unreadable settings file: " + settings.error());
  return *settings;
}

std::size_t take_triggers(ManagerSandbox& sandbox) {
  std::size_t count = 0;
  while (sandbox.trigger.try_receive()) ++count;
  return count;
}

}  // namespace dz::test
