#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "base/path_text.h"
#include "base/unicode.h"
#include "base/uuid.h"
#include "download_manager/chunk_plan.h"
#include "download_manager/download_manager.h"
#include "engine/engine_probe.h"
#include "models/file_identity.h"
#include "naming/file_names.h"
#include "naming/sanitize_filename.h"
#include "naming/url_filename.h"

namespace dz {

namespace {

namespace fs = std::filesystem;

const std::string& given_or(const std::optional<std::string>& given, const std::string& fallback) {
  return given && !unicode::is_blank(*given) ? *given : fallback;
}

// A file-system entry of any kind takes the name; a symlink counts itself, dangling or not. A
// query that fails counts as no entry, so the search for a free name always ends; so does a path
// with a NUL, which the system would read only up to the NUL (the download's run then fails,
// naming the folder).
bool entry_exists(const fs::path& path) {
  if (holds_nul(path.native())) return false;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

}  // namespace

DownloadItem DownloadManager::add_download(const AddDownloadRequest& request) {
  DownloadItem item = append_download(request);
  save_state();
  if (item.status == DownloadStatus::Queued) trigger_queue();
  return item;
}

DownloadItem DownloadManager::append_download(const AddDownloadRequest& request) {
  ProbeResult probe;
  // One probe for every add, so its connections serve the next add from the same server.
  static const EngineProbe& add_probe =
      *new EngineProbe();  // never destroyed: adds may run at exit
  if (Result<ProbeResult> probed = add_probe.probe(request.url)) {
    probe = std::move(*probed);
  } else {
    log(LogLevel::Warn, kDownloadManagerLogTarget,
        "Probe failed for " + request.url + ": " + probed.error());
    probe = ProbeResult{.url = request.url,
                        .filename = extract_filename_from_url(request.url, 1),
                        .total_bytes = 0,
                        .supports_ranges = false,
                        .suggested_chunks = 1,
                        .content_type = std::nullopt};
  }
  const std::string name = sanitize_filename(given_or(request.filename, probe.filename));

  struct Defaults {
    std::string save_dir;
    std::uint64_t chunks_count;
    bool auto_start;
  };
  const Defaults defaults = read_settings([](const QueueSettings& s) {
    return Defaults{s.default_save_dir, s.default_chunks_count, s.auto_start};
  });
  // One spelling per folder, so that "dl", "dl/." and "dl/../dl" can never share a file.
  const fs::path folder = normal_path(fs::path(given_or(request.save_dir, defaults.save_dir)));

  DownloadItem item;
  item.id = new_uuid_v4();
  item.url = request.url;
  item.total_bytes = probe.total_bytes;
  item.supports_ranges = probe.supports_ranges;
  item.chunks = plan_chunks(probe.total_bytes, probe.supports_ranges,
                            request.chunks_count.value_or(defaults.chunks_count));
  item.chunks_count = item.chunks.size();
  item.scheduled_at = request.scheduled_at;
  if (request.scheduled_at) {
    item.status = DownloadStatus::Scheduled;
  } else {
    item.status = request.start_now.value_or(defaults.auto_start) ? DownloadStatus::Queued
                                                                  : DownloadStatus::Paused;
  }
  item.created_at = wall_now_ms();

  const auto [stem, ext] = split_filename_stem_ext(name);
  item = list_.write_indexed([&](std::vector<DownloadItem>& list, ListIndex& index) {
    for (std::uint64_t n = 0;; ++n) {
      std::string candidate = format_dedupe_filename(stem, ext, n);
      const fs::path target = folder / candidate;
      const std::string target_text = target.string();
      // Every download that is neither Completed nor Failed owns its target, whether or not its
      // file exists yet (a download added paused has none); those two own it only through their
      // files.
      if (entry_exists(target) || index.reserved(list, target_text)) continue;
      item.filename = std::move(candidate);
      item.save_path = target_text;
      break;
    }
    // The name is reserved for the file the first run makes, and the caller's save records that,
    // so a run need not write the whole list once more just to reserve it.
    item.file_created = true;
    item.file_identity = FileIdentity{};
    list.push_back(item);
    index.added(list);
    list_.promise_save();
    return item;
  });
  return item;
}

}  // namespace dz
