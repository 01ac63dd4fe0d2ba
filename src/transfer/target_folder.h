// The folder a download's file goes in: made, with its missing parents, before the run claims the
// file, or the reason it cannot be, naming it. Blocking file calls; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace dz {

// The text of a folder that cannot be used: the NUL reason below, or the system's description.
inline constexpr std::string_view kFolderHoldsNul = "The folder name contains a NUL character";

// Creates the folder of `save_path` (its path without the last component) and any missing parent;
// a folder already there is no error, and a path without a folder needs none. The error is
// "Cannot create folder {folder}: {reason}".
Status make_target_folder(const std::string& save_path);

}  // namespace dz
