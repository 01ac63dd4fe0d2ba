// Checksums of finished downloads (see download_manager.h).
#include <string>
#include <vector>

#include "download_manager/download_manager.h"
#include "download_manager/file_digest.h"
#include "transfer/own_file.h"

namespace dz {

Result<std::string> DownloadManager::calculate_checksum(const std::string& id,
                                                        std::string_view algorithm) {
  const auto chosen = parse_digest_algorithm(algorithm);
  if (!chosen) {
    return Error{"Unsupported algorithm '" + std::string(algorithm) +
                 "': only 'sha256' and 'md5' are supported"};
  }

  enum class Lookup { Found, Missing, NotCompleted };
  DownloadItem download;
  const Lookup lookup = list_
                            .view(id,
                                  [&](const DownloadItem& item) {
                                    if (item.status != DownloadStatus::Completed)
                                      return Lookup::NotCompleted;
                                    download = item;
                                    return Lookup::Found;
                                  })
                            .value_or(Lookup::Missing);
  if (lookup == Lookup::Missing) return Error{"Download not found"};
  if (lookup == Lookup::NotCompleted) {
    return Error{"Checksum can only be calculated for completed downloads"};
  }

  // Only the download's own regular file: a FIFO would block the read for ever, a link could
  // lead anywhere, and another download's file at the path holds bytes this one never fetched.
  const ReadOpening opened = open_own_file_for_reading(download);
  switch (opened.refusal) {
    case ReadRefusal::None:
      break;
    case ReadRefusal::Missing:
      return Error{"Downloaded file does not exist on disk"};
    case ReadRefusal::NotOwn:
      return Error{opened.error};
    case ReadRefusal::NotARegularFile:
    case ReadRefusal::Failed:
      return Error{"Failed to open file: " + opened.error};
  }
  auto digest = digest_descriptor(*chosen, opened.file.get());
  if (!digest) return digest;

  list_.update(id, [&](DownloadItem& item) {
    (*chosen == DigestAlgorithm::Sha256 ? item.checksum_sha256 : item.checksum_md5) = *digest;
  });
  save_state();
  return digest;
}

}  // namespace dz
