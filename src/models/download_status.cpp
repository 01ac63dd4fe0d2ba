/*
 * Reads a DownloadStatus by its name's position in kDownloadStatusNames, which must keep the
 * enum's order.
 */
#include "models/download_status.h"

namespace dz {

ReadStep read_json_value(const nlohmann::ordered_json& value, DownloadStatus& out) {
  std::size_t index = 0;
  if (auto failure = read_variant_index(value, kDownloadStatusNames, index)) return failure;
  out = static_cast<DownloadStatus>(index);
  return std::nullopt;
}

}  // namespace dz
