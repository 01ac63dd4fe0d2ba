// A download manager over a sandboxed data directory, a loopback fixture server and short
// transfer timings, for tests that run real transfers. The download under test has the id "d"
// and its file lives in the sandbox.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "download_manager/download_manager.h"
#include "support/fixture_server.h"
#include "support/sandbox.h"

namespace dz::test {

// Back-offs and busy waits of 1 ms, a 20 ms progress window, 2 s network time-outs.
TransferTimings fast_timings();

// `count` chunks splitting `total` bytes evenly (the last takes the rest), all Pending at their
// start; one chunk 0..0 when the size is unknown.
std::vector<ChunkInfo> plan_chunks(std::uint64_t total, std::uint64_t count);

class TransferTest : public ::testing::Test {
 protected:
  TransferTest();

  // A Downloading item "d" for `path` on the server, written into the list (replacing it).
  DownloadItem& prepare(const std::string& path, std::uint64_t total, std::uint64_t chunks,
                        bool supports_ranges = true);
  // Writes the prepared item (after a test changed `item_`) into the list.
  void store();
  DownloadItem current() const;  // the list's copy of "d"
  std::string file() const;      // the whole target file
  std::filesystem::path target() const { return box_ / "target.bin"; }

  // Runs the transfer of "d" on this thread with the given stop source.
  void run(std::stop_source stop = {});
  // Runs it on another thread; the returned thread ends with the transfer.
  std::jthread run_async(std::stop_source stop);
  // Waits (up to 10 s) until `condition` holds for the list's copy of "d".
  bool wait_for(const std::function<bool(const DownloadItem&)>& condition) const;

  void set_speed_limit(std::optional<std::uint64_t> kbps);

  Sandbox box_;
  FixtureServer server_;
  std::shared_ptr<DownloadManager> manager_;
  DownloadItem item_;
};

}  // namespace dz::test
