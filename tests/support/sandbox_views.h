// Read-outs of a ManagerSandbox for tests that check what an operation saved and triggered:
// absent files read as nullopt (where ManagerSandbox::saved() fails the test instead).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "support/manager_sandbox.h"

namespace dz::test {

// The ids of the list in memory, in list order.
std::vector<std::string> ids(const DownloadManager& manager);
// The state file's list; nullopt when there is no state file.
std::optional<std::vector<DownloadItem>> saved_list(const ManagerSandbox& sandbox);
// The settings file's settings; nullopt when there is no settings file.
std::optional<QueueSettings> saved_settings(const ManagerSandbox& sandbox);
// The queue wake-ups asked for since the last call (taken out of the trigger).
std::size_t take_triggers(ManagerSandbox& sandbox);

}  // namespace dz::test
