#include "transfer/target_folder.h"

#include <filesystem>
#include <system_error>

#include "base/path_text.h"

namespace dz {

Status make_target_folder(const std::string& save_path) {
  const std::filesystem::path folder = std::filesystem::path(save_path).parent_path();
  if (folder.empty()) return {};
  const auto failed = [&](std::string_view reason) {
    return Error{"Cannot create folder " + shown_path(path_to_text(folder)) + ": " +
                 std::string(reason)};
  };
  // Cut at the NUL, the folder would be another one (often one that exists).
  if (holds_nul(folder.native())) return failed(kFolderHoldsNul);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return failed(error.message());
  return {};
}

}  // namespace dz
