// Checksums of finished downloads (see download_manager.h).
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "download_manager/download_manager.h"
#include "download_manager/file_digest.h"

namespace dz {

Result<std::string> DownloadManager::calculate_checksum(const std::string& id,
                                                        std::string_view algorithm) {
  const auto chosen = parse_digest_algorithm(algorithm);
  if (!chosen) {
    return Error{"Unsupported algorithm '" + std::string(algorithm) +
                 "': only 'sha256' and 'md5' are supported"};
  }

  enum class Lookup { Found, Missing, NotCompleted };
  std::string save_path;
  const Lookup lookup = list_
                            .view(id,
                                  [&](const DownloadItem& item) {
                                    if (item.status != DownloadStatus::Completed)
                                      return Lookup::NotCompleted;
                                    save_path = item.save_path;
                                    return Lookup::Found;
                                  })
                            .value_or(Lookup::Missing);
  if (lookup == Lookup::Missing) return Error{"Download not found"};
  if (lookup == Lookup::NotCompleted) {
    return Error{"Checksum can only be calculated for completed downloads"};
  }

  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::path(save_path), error)) {
    return Error{"Downloaded file does not exist on disk"};
  }
  auto digest = digest_file(*chosen, save_path);
  if (!digest) return digest;

  list_.update(id, [&](DownloadItem& item) {
    (*chosen == DigestAlgorithm::Sha256 ? item.checksum_sha256 : item.checksum_md5) = *digest;
  });
  save_state();
  return digest;
}

}  // namespace dz
