/*
 * Reads AddDownloadRequest values from JSON. A six-entry field table is handed with its size to
 * read_record, and each public reader fills a default-constructed value and passes it with the
 * read step to finish_read to form the Result.
 */
#include "models/add_download_request.h"

namespace dz {
namespace {

using R = AddDownloadRequest;

// Only url is required; the other five keys may be absent, which leaves their optional members
// empty.
const std::array<RecordField<R>, 6> kRequestFields = {
    required_field("url", &R::url),
    optional_field("filename", &R::filename),
    optional_field("save_dir", &R::save_dir),
    optional_field("chunks_count", &R::chunks_count),
    optional_field("start_now", &R::start_now),
    optional_field("scheduled_at", &R::scheduled_at),
};

}  // namespace

ReadStep read_json_value(const nlohmann::ordered_json& value, AddDownloadRequest& out) {
  return read_record<R>(value, kRequestFields, kRequestFields.size(), "an AddDownloadRequest", out);
}

Result<AddDownloadRequest> read_add_download_request(const nlohmann::ordered_json& value) {
  AddDownloadRequest request;
  auto step = read_json_value(value, request);
  return finish_read(std::move(step), std::move(request));
}

// Each element of the array may be in either form, since read_json_list reads it through the
// read_json_value overload above.
Result<std::vector<AddDownloadRequest>> read_add_download_requests(
    const nlohmann::ordered_json& value) {
  std::vector<AddDownloadRequest> requests;
  auto step = read_json_list(value, requests);
  return finish_read(std::move(step), std::move(requests));
}

}  // namespace dz
