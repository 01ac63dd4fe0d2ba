// Making the data folder, which holds what users typed or pasted (addresses carry passwords and
// tokens): a folder the program makes there is its owner's alone. Blocking; any thread.
#pragma once

#include <filesystem>
#include <system_error>

namespace dz {

// Makes `folder` with mode 0700, and its missing parents with the usual mode. A folder that is
// already there is no error and keeps its mode. The error names the cause when it fails.
std::error_code create_private_folder(const std::filesystem::path& folder);

}  // namespace dz
