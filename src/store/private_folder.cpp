#include "store/private_folder.h"

#include <sys/stat.h>

#include <cerrno>

namespace dz {

std::error_code create_private_folder(const std::filesystem::path& folder) {
  const std::filesystem::path parent = folder.parent_path();
  std::error_code ignored;  // a parent that cannot be made shows in the folder's own error
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  const int error_number = errno;
  if (error_number == EEXIST && std::filesystem::is_directory(folder, ignored)) return {};
  return {error_number, std::generic_category()};
}

}  // namespace dz
