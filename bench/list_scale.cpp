// dz_list_scale: what a long download list costs the core. Writes a state file of N downloads
// (mostly Completed, some Paused, Failed and Queued, 1 to 16 chunks each) into DIR, then times,
// median of RUNS:
//   load      building the manager from the files (the start-up's share of the core), and its
//             steps: read (the file into memory), parse_tree and parse_direct (the tree reader
//             and the fast one on the same text), repair (the load repair of every item)
//   list      get_all_downloads through the command dispatcher, up to the reply text
//   save      one save of the state file (with its fsyncs)
//   add       add_download with a probe of a loopback server
//   progress  one chunk progress report of the last download (under the list's write lock)
//   resume_pause  resume_all, then pause_all once the queue has started its downloads
// and counts the transfers started while pause_all ran (it should start none). Transfers are
// stand-ins that run until they are stopped. For benchmarks only.
//
//   dz_list_scale DIR N [--runs R] [--skip-pause]
//
// Prints one "name=value" line per figure (milliseconds).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/uuid.h"
#include "commands/command_dispatcher.h"
#include "download_manager/download_manager.h"
#include "download_manager/manager_transfer_host.h"
#include "host/command_handler.h"
#include "host/command_reply.h"
#include "store/load_repair.h"
#include "store/state_file_reader.h"
#include "store/state_file_text.h"
#include "store/state_files.h"
#include "support/fixture_server.h"
#include "support/manager_access.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

dz::DownloadItem make_item(std::size_t i, const fs::path& out_dir) {
  dz::DownloadItem item;
  item.id = dz::new_uuid_v4();
  item.filename = "file-" + std::to_string(i) + ".bin";
  item.url = "http://127.0.0.1:9/files/" + item.filename;
  item.save_path = (out_dir / item.filename).string();
  item.total_bytes = (1 + i % 50) * 1048576;
  item.chunks_count = 1 + i % 16;
  item.supports_ranges = true;
  item.created_at = 1'700'000'000'000 + static_cast<std::int64_t>(i) * 1000;
  const std::size_t kind = i % 20;
  item.status = kind < 14   ? dz::DownloadStatus::Completed
                : kind < 17 ? dz::DownloadStatus::Paused
                : kind < 19 ? dz::DownloadStatus::Failed
                            : dz::DownloadStatus::Queued;
  const std::uint64_t size = item.total_bytes / item.chunks_count;
  for (std::uint64_t c = 0; c < item.chunks_count; ++c) {
    dz::ChunkInfo chunk;
    chunk.index = c;
    chunk.start_byte = c * size;
    chunk.end_byte = c + 1 == item.chunks_count ? item.total_bytes - 1 : (c + 1) * size - 1;
    chunk.current_byte = chunk.start_byte;
    if (item.status == dz::DownloadStatus::Completed) {
      chunk.current_byte = chunk.end_byte + 1;
      chunk.status = dz::ChunkStatus::Completed;
    } else if (item.status != dz::DownloadStatus::Queued) {
      chunk.current_byte = chunk.start_byte + (chunk.end_byte - chunk.start_byte) / 3;
    }
    item.downloaded_bytes += chunk.current_byte - chunk.start_byte;
    item.chunks.push_back(chunk);
  }
  if (item.status == dz::DownloadStatus::Completed) {
    item.completed_at = item.created_at + 60'000;
    if (i % 10 == 0) item.checksum_sha256 = std::string(64, 'a');
  }
  if (item.status == dz::DownloadStatus::Failed) item.error_message = "Connection refused";
  item.file_created = item.status != dz::DownloadStatus::Queued;
  return item;
}

// Runs one command through the dispatcher and waits for its reply text.
std::string invoke(dz::CommandDispatcher& dispatcher, const std::string& name) {
  std::mutex mutex;
  std::condition_variable answered;
  std::string reply_text;
  bool done = false;
  dz::CommandCall call{name, nlohmann::ordered_json::object(),
                       dz::CommandReply(name,
                                        [&](std::string envelope) {
                                          std::lock_guard lock(mutex);
                                          reply_text = std::move(envelope);
                                          done = true;
                                          answered.notify_all();
                                        }),
                       nullptr};
  dispatcher.handle(call);
  std::unique_lock lock(mutex);
  answered.wait(lock, [&] { return done; });
  return reply_text;
}

// A transfer that holds its slot until it is stopped.
struct StandInTransfers {
  std::atomic<int> started{0};

  dz::WorkerBody body() {
    return [this](dz::DownloadManager&, const std::string&, std::stop_source cancel) {
      started.fetch_add(1);
      std::mutex mutex;
      std::condition_variable_any stopped;
      std::unique_lock lock(mutex);
      stopped.wait(lock, cancel.get_token(), [] { return false; });
    };
  }
};

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: dz_list_scale DIR N [--runs R] [--skip-pause]\n", stderr);
    return 2;
  }
  const fs::path dir = argv[1];
  const std::size_t n = std::stoul(argv[2]);
  int runs = 5;
  bool skip_pause = false;
  for (int i = 3; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--runs" && i + 1 < argc) {
      runs = std::stoi(argv[++i]);
    } else if (flag == "--skip-pause") {
      skip_pause = true;
    }
  }

  fs::remove_all(dir);
  fs::create_directories(dir / "out");
  const fs::path state_path = dir / "downloads_state.json";
  const fs::path settings_path = dir / "settings.json";
  {
    std::vector<dz::DownloadItem> items;
    for (std::size_t i = 0; i < n; ++i) items.push_back(make_item(i, dir / "out"));
    std::ofstream(state_path, std::ios::binary) << dz::state_file_text(items);
  }
  std::printf("n=%zu\nstate_file_bytes=%ju\n", n,
              static_cast<std::uintmax_t>(fs::file_size(state_path)));

  std::vector<double> load;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    auto created = dz::DownloadManager::with_paths(state_path, settings_path);
    load.push_back(ms_since(start));
  }
  std::printf("load_ms=%.1f\n", median(load));
  {
    std::vector<double> read, parse_tree, parse_direct, repair;
    for (int r = 0; r < runs; ++r) {
      auto start = Clock::now();
      const auto text = dz::read_text_file(state_path).value_or("");
      read.push_back(ms_since(start));
      start = Clock::now();
      const auto tree = dz::read_state_file_tree(text);
      parse_tree.push_back(ms_since(start));
      start = Clock::now();
      auto items = dz::read_state_file_direct(text).value_or(std::vector<dz::DownloadItem>{});
      parse_direct.push_back(ms_since(start));
      start = Clock::now();
      for (auto& item : items) dz::repair_loaded_item(item);
      repair.push_back(ms_since(start));
    }
    std::printf(
        "load_read_ms=%.1f\nload_parse_tree_ms=%.1f\nload_parse_direct_ms=%.1f\n"
        "load_repair_ms=%.1f\n",
        median(read), median(parse_tree), median(parse_direct), median(repair));
  }

  auto created = dz::DownloadManager::with_paths(state_path, settings_path);
  auto manager = created.manager;
  StandInTransfers transfers;
  manager->set_worker_body(transfers.body());
  dz::CommandDispatcher dispatcher(manager);

  std::vector<double> list;
  std::size_t reply_bytes = 0;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    reply_bytes = invoke(dispatcher, "get_all_downloads").size();
    list.push_back(ms_since(start));
  }
  std::printf("list_ms=%.1f\nlist_reply_bytes=%zu\n", median(list), reply_bytes);

  std::vector<double> save;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    manager->save_state();
    save.push_back(ms_since(start));
  }
  std::printf("save_ms=%.1f\n", median(save));

  {
    dz::test::FixtureServer server;
    server.serve("/new.bin", {.pattern_size = 1 << 20});
    std::vector<double> add;
    for (int r = 0; r < runs; ++r) {
      dz::AddDownloadRequest request;
      request.url = server.url("/new.bin");
      request.save_dir = (dir / "out").string();
      request.start_now = false;
      const auto start = Clock::now();
      (void)manager->add_download(request);
      add.push_back(ms_since(start));
    }
    std::printf("add_ms=%.1f\n", median(add));
  }

  {
    // What each transfer stream does every half second: report one chunk's position, here for the
    // download last in the list.
    const std::string last = manager->downloads().back().id;
    dz::ManagerTransferHost host = manager->transfer_host();
    constexpr int kReports = 10000;
    const auto start = Clock::now();
    for (int i = 0; i < kReports; ++i) host.chunk_progress(last, 0, i, 1.0);
    std::printf("progress_report_us=%.2f\n", 1000.0 * ms_since(start) / kReports);
  }

  if (skip_pause) return 0;
  auto settings = manager->settings();
  settings.max_concurrent_downloads = 5;
  if (auto updated = manager->update_settings(settings); !updated) {
    std::fprintf(stderr, "update_settings: %s\n", updated.error().c_str());
    return 1;
  }
  std::jthread loop = dz::DownloadManager::start_scheduler_and_queue_loop(
      manager, std::move(created.queue_trigger));

  const auto start = Clock::now();
  manager->resume_all();
  const double resume_ms = ms_since(start);
  wait_for([&] { return transfers.started.load() >= 5; }, std::chrono::seconds(30));
  const double running_ms = ms_since(start);
  const int before_pause = transfers.started.load();
  const auto pause_start = Clock::now();
  manager->pause_all();
  const double pause_ms = ms_since(pause_start);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int pausable =
      dz::test::read_list(*manager, [](const std::vector<dz::DownloadItem>& items) {
        return static_cast<int>(std::count_if(items.begin(), items.end(), [](const auto& item) {
          return item.status == dz::DownloadStatus::Paused;
        }));
      });
  std::printf("resume_all_ms=%.1f\nresume_until_running_ms=%.1f\npause_all_ms=%.1f\n", resume_ms,
              running_ms, pause_ms);
  std::printf("resume_then_pause_ms=%.1f\n", resume_ms + pause_ms);
  std::printf("started_before_pause=%d\nstarted_during_pause=%d\npaused_after=%d\n", before_pause,
              transfers.started.load() - before_pause, pausable);
  std::fflush(stdout);
  std::_Exit(0);
}
