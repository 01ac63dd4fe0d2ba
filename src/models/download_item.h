// DownloadItem: one download of the list and its JSON form (the state file's text is in
// store/state_file_text.h). A plain value: copies are deep, so a copy taken under the download
// list's lock stays valid after the lock is released. The fields' keys and forms are listed once,
// in models/download_item_fields.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "base/result.h"
#include "models/chunk_info.h"
#include "models/download_status.h"
#include "models/file_identity.h"

namespace dz {

struct DownloadItem {
  std::string id;  // random version-4 UUID, hyphenated lower case
  std::string url;
  std::string filename;
  std::string save_path;          // folder joined with filename
  std::uint64_t total_bytes = 0;  // 0: no size was learned
  std::uint64_t downloaded_bytes = 0;
  double speed_bps = 0.0;
  std::uint64_t eta_seconds = 0;
  DownloadStatus status = DownloadStatus::Queued;
  std::optional<std::string> error_message;
  std::uint64_t chunks_count = 0;
  bool supports_ranges = false;
  std::vector<ChunkInfo> chunks;
  std::optional<std::int64_t> scheduled_at;  // ms since the Unix epoch
  std::int64_t created_at = 0;               // ms since the Unix epoch
  std::optional<std::int64_t> completed_at;  // ms since the Unix epoch
  std::optional<std::string> checksum_sha256;
  std::optional<std::string> checksum_md5;
  // This download created the file at save_path, so it may write into it and delete it; with a
  // pending identity, it has reserved that name (from its addition on) and an empty file there, or
  // one carrying its owner mark, is its own. Kept in the state file only ("file_created"), not in
  // the command JSON.
  bool file_created = false;
  // Which file that is: only a file of this identity at save_path is the download's own. Kept in
  // the state file only ("file_identity"). nullopt with file_created: a state file written before
  // identities were kept; the regular file at save_path is taken for the download's own then.
  std::optional<FileIdentity> file_identity;
  // Which version of the server's file the bytes on disk are: the validator of the answer they came
  // from, its strong ETag as sent (quotes included) or else its Last-Modified date. Ranged requests
  // carry it in If-Range, so bytes of two versions are never joined. nullopt: none known (no answer
  // yet, or the server named none). Kept in the state file only ("resume_validator").
  std::optional<std::string> resume_validator;

  bool operator==(const DownloadItem&) const = default;
};

nlohmann::ordered_json to_json_value(const DownloadItem& item);
nlohmann::ordered_json to_json_value(const std::vector<DownloadItem>& items);
// null when there is no item.
nlohmann::ordered_json to_json_value(const std::optional<DownloadItem>& item);

// Reads one item from a JSON value (object or 18-element array form). file_created comes from
// an object's "file_created" key; without one (a file written before the key existed) it is
// taken to be true when the download had started: it is Downloading or Completed, or has bytes.
// file_identity comes from an object's "file_identity" text (file_identity_from_text), when
// there is one.
ReadStep read_json_value(const nlohmann::ordered_json& value, DownloadItem& out);
Result<DownloadItem> read_download_item(const nlohmann::ordered_json& value);

// Writes the item's JSON form (the fields of to_json_value, in that order) straight into `out`,
// with, when `with_file_created` (the state file's form), the state-file-only fields:
// "file_created" and, each when there is one, "file_identity" and "resume_validator".
void write_json(JsonWriter& out, const DownloadItem& item, bool with_file_created);
// The list's JSON form as compact text, as to_compact_text(to_json_value(items)) would write it.
std::string downloads_json_text(const std::vector<DownloadItem>& items);
// One item as downloads_json_text() writes it inside its array: downloads_json_text(items) is
// "[" + the entries joined by "," + "]".
std::string download_json_entry_text(const DownloadItem& item);

// file_created for an item read from a text written before that key existed: a download that had
// started then wrote into the file at its path (created or not), so it is taken to own it.
bool started_before(const DownloadItem& item);

}  // namespace dz
