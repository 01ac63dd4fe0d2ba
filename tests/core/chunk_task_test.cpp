// The chunk task, through the segmented path of DownloadManager::run_download_worker (and once
// directly) against the loopback fixture server.
#include "transfer/chunk_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "download_manager/manager_transfer_host.h"
#include "engine/http_client.h"
#include "support/files.h"
#include "support/transfer_fixture.h"

namespace {

namespace fs = std::filesystem;
using dz::ChunkStatus;
using dz::DownloadItem;
using dz::DownloadStatus;
using dz::test::pattern_bytes;
using dz::test::Reply;
using dz::test::Route;

using ChunkTask = dz::test::TransferTest;

constexpr std::uint64_t kSize = 1 << 20;

// Every byte of the file is either still zero or the pattern's byte: nothing landed elsewhere.
::testing::AssertionResult only_zeros_or_pattern(const std::string& bytes) {
  const std::string expected = pattern_bytes(0, bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\0' && bytes[i] != expected[i]) {
      return ::testing::AssertionFailure() << "byte " << i << " is misplaced";
    }
  }
  return ::testing::AssertionSuccess();
}

// "Chunk #<1 to 4> " then `text`, or `text` and more when it ends with ": ".
bool has_chunk_text(const std::string& error, const std::string& text) {
  if (error.size() < 9 || !error.starts_with("Chunk #") || error[7] < '1' || error[7] > '4' ||
      error[8] != ' ') {
    return false;
  }
  const std::string rest = error.substr(9);
  return text.ends_with(": ") ? rest.starts_with(text) && rest.size() > text.size() : rest == text;
}

TEST_F(ChunkTask, EveryChunkFetchesExactlyItsRange) {
  server_.serve("/f", Reply{.pattern_size = kSize});
  prepare("/f", kSize, 8);
  run();

  const auto d = current();
  EXPECT_EQ(d.status, DownloadStatus::Completed) << d.error_message.value_or("");
  EXPECT_EQ(file(), pattern_bytes(0, kSize));
  EXPECT_EQ(d.downloaded_bytes, kSize);
  std::set<std::string> ranges;
  for (const auto& request : server_.requests("/f")) ranges.insert(request.range.value_or("none"));
  std::set<std::string> expected;
  for (const auto& chunk : d.chunks) {
    EXPECT_EQ(chunk.status, ChunkStatus::Completed);
    EXPECT_EQ(chunk.current_byte, chunk.end_byte + 1);
    expected.insert("bytes=" + std::to_string(chunk.start_byte) + "-" +
                    std::to_string(chunk.end_byte));
  }
  EXPECT_EQ(ranges, expected);
  EXPECT_EQ(server_.requests("/f").size(), 8u);
}

TEST_F(ChunkTask, RetriedAnswersStillGiveTheWholeFile) {
  server_.route(
      "/f",
      Route{.get = {
                Reply{.status = 503}, Reply{.status = 429},
                Reply{.pattern_size = kSize, .drop_after = 20'000},
                Reply{.pattern_size = kSize, .length = Reply::Length::Close, .drop_after = 30'000},
                Reply{.close_at_once = true}, Reply{.pattern_size = kSize}}});
  prepare("/f", kSize, 4);
  run();
  EXPECT_EQ(current().status, DownloadStatus::Completed) << current().error_message.value_or("");
  EXPECT_EQ(file(), pattern_bytes(0, kSize));
}

TEST_F(ChunkTask, FailuresEndTheWholeDownloadWithTheirTexts) {
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::string text;  // after "Chunk #<n> "; only its start when it ends with ": "
  };
  const Case cases[] = {
      {"whole file instead of a range",
       {Reply{.pattern_size = kSize, .ranges = Reply::Ranges::Ignore}},
       "server did not return partial content (HTTP 200 OK)"},
      {"range not satisfiable",
       {Reply{.pattern_size = kSize, .ranges = Reply::Ranges::Unsatisfiable}},
       "server did not return partial content (HTTP 416 Range Not Satisfiable)"},
      {"more bytes than asked for",
       {Reply{.pattern_size = kSize, .ranges = Reply::Ranges::Overlong}},
       "received more bytes than chunk boundary"},
      {"every range from byte 0",
       {Reply{.pattern_size = kSize, .ranges = Reply::Ranges::FromZero}},
       "server sent the wrong range after 5 retries: "},
      {"every range one byte late",
       {Reply{.pattern_size = kSize, .ranges = Reply::Ranges::OneByteLate}},
       "server sent the wrong range after 5 retries: "},
      {"another file size",
       {Reply{.pattern_size = kSize, .ranges = Reply::Ranges::WrongTotal}},
       "server sent the wrong range after 5 retries: "},
      {"no Content-Range",
       {Reply{.pattern_size = kSize, .ranges = Reply::Ranges::NoContentRange}},
       "server sent the wrong range after 5 retries: "},
      {"always busy",
       {Reply{.status = 429}},
       "server error (HTTP 429 Too Many Requests) after 5 retries"},
      {"never answered", {Reply{.close_at_once = true}}, "request failed after 5 retries: "},
      {"body always breaks off",
       {Reply{.pattern_size = kSize, .drop_after = 1000}},
       "network error after 5 retries: "},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = "/f" + std::to_string(n++);
    server_.route(path, Route{.get = c.replies});
    fs::remove(target());
    prepare(path, kSize, 4);
    run();

    const auto d = current();
    EXPECT_EQ(d.status, DownloadStatus::Failed) << c.name;
    EXPECT_TRUE(has_chunk_text(d.error_message.value_or(""), c.text))
        << c.name << ": " << d.error_message.value_or("");
    for (const auto& chunk : d.chunks) EXPECT_NE(chunk.status, ChunkStatus::Downloading) << c.name;
    EXPECT_TRUE(only_zeros_or_pattern(file())) << c.name;
    EXPECT_EQ(fs::file_size(target()), kSize) << c.name;
  }
}

TEST_F(ChunkTask, OneRangeFailingForGoodLeavesUntouchedChunksPendingAndTheNextRunCountsAll) {
  auto timings = dz::test::fast_timings();
  timings.progress_window = std::chrono::milliseconds(0);  // report after every block
  manager_->set_transfer_timings(timings);
  // Chunks 1 and 2 bring 100,000 bytes and then nothing; chunk 4 gets its head but no byte;
  // chunk 3's range is refused once the test lets it be answered.
  constexpr std::uint64_t kQuarter = kSize / 4;
  auto range = [](std::uint64_t k) {
    return "bytes=" + std::to_string(k * kQuarter) + "-" + std::to_string((k + 1) * kQuarter - 1);
  };
  server_.route("/f",
                Route{.get = {Reply{.pattern_size = kSize, .stall_after = 100'000}},
                      .by_range = {{range(2), Reply{.status = 404, .head_until_released = true}},
                                   {range(3), Reply{.pattern_size = kSize, .stall_after = 0}}}});
  prepare("/f", kSize, 4);
  {
    auto worker = run_async(std::stop_source());
    ASSERT_TRUE(wait_for([](const DownloadItem& d) {
      return d.chunks[0].current_byte == 100'000 && d.chunks[1].current_byte == kQuarter + 100'000;
    }));
    server_.release_stall();
  }
  auto d = current();
  EXPECT_EQ(d.status, DownloadStatus::Failed);
  EXPECT_EQ(d.error_message.value_or(""),
            "Chunk #3 server did not return partial content (HTTP 404 Not Found)");
  const ChunkStatus after_failure[] = {ChunkStatus::Failed, ChunkStatus::Failed,
                                       ChunkStatus::Pending, ChunkStatus::Pending};
  const std::uint64_t fetched[] = {100'000, 100'000, 0, 0};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(d.chunks[k].status, after_failure[k]) << "chunk " << k + 1;
    EXPECT_EQ(d.chunks[k].current_byte, k * kQuarter + fetched[k]) << "chunk " << k + 1;
  }
  EXPECT_EQ(d.downloaded_bytes, 200'000u);

  // The next run: every chunk brings 50,000 more bytes and waits; all of them count.
  server_.route("/f", Route{.get = {Reply{.pattern_size = kSize,
                                          .stall_after = 50'000,
                                          .stall_until_released = true}}});
  item_ = d;
  item_.status = DownloadStatus::Downloading;
  item_.error_message.reset();
  store();
  {
    auto worker = run_async(std::stop_source());
    EXPECT_TRUE(wait_for([&](const DownloadItem& now) {
      for (std::size_t k = 0; k < 4; ++k) {
        if (now.chunks[k].current_byte != k * kQuarter + fetched[k] + 50'000) return false;
      }
      return now.downloaded_bytes == 400'000;
    })) << "downloaded "
        << current().downloaded_bytes;
    server_.release();
  }
  d = current();
  EXPECT_EQ(d.status, DownloadStatus::Completed) << d.error_message.value_or("");
  EXPECT_EQ(file(), pattern_bytes(0, kSize));
}

TEST_F(ChunkTask, AnswersForAnotherRangeAreRetriedAndNeverWritten) {
  server_.route("/f",
                Route{.get = {Reply{.pattern_size = kSize, .ranges = Reply::Ranges::FromZero},
                              Reply{.pattern_size = kSize, .ranges = Reply::Ranges::OneByteLate},
                              Reply{.pattern_size = kSize, .ranges = Reply::Ranges::WrongTotal},
                              Reply{.pattern_size = kSize, .ranges = Reply::Ranges::NoContentRange},
                              Reply{.pattern_size = kSize}}});
  prepare("/f", kSize, 4);
  run();
  EXPECT_EQ(current().status, DownloadStatus::Completed) << current().error_message.value_or("");
  EXPECT_EQ(file(), pattern_bytes(0, kSize));
  // Each refused answer was asked again; the one from byte 0 is right for the first chunk.
  EXPECT_GE(server_.requests("/f").size(), 7u);
  EXPECT_LE(server_.requests("/f").size(), 8u);
}

TEST_F(ChunkTask, WrongRangeTextNamesTheAskedAndTheServedRange) {
  // Chunk 2 (1000..1999) is the only one left; every answer starts at byte 0.
  server_.serve("/f", Reply{.pattern_size = 2000, .ranges = Reply::Ranges::FromZero});
  dz::test::write_file(target(), pattern_bytes(0, 1000) + std::string(1000, '\0'));
  prepare("/f", 2000, 2);
  item_.file_created = true;
  item_.chunks[0].current_byte = 1000;
  item_.chunks[0].status = ChunkStatus::Completed;
  store();
  run();

  EXPECT_EQ(current().status, DownloadStatus::Failed);
  EXPECT_EQ(current().error_message.value_or(""),
            "Chunk #2 server sent the wrong range after 5 retries: asked for bytes 1000-1999 of "
            "2000, got bytes 0-999/2000");
  EXPECT_EQ(server_.requests("/f").size(), 6u);
  EXPECT_EQ(file(), pattern_bytes(0, 1000) + std::string(1000, '\0'));
}

TEST_F(ChunkTask, ALeftoverAnswerAheadOfTheRealOneIsNeverWritten) {
  // Chunk 1 (0..999) is the only one left. Its first answer is preceded by the complete answer
  // to another request for bytes 0-99 of this very file: right start, right size, fewer bytes.
  const std::string leftover =
      "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99/2000\r\nContent-Length: "
      "100\r\n\r\n" +
      std::string(100, 'x');
  server_.route("/f", Route{.get = {Reply{.pattern_size = 2000, .sent_before = leftover},
                                    Reply{.pattern_size = 2000}}});
  dz::test::write_file(target(), std::string(1000, '\0') + pattern_bytes(1000, 1000));
  prepare("/f", 2000, 2);
  item_.file_created = true;
  item_.chunks[1].current_byte = 2000;
  item_.chunks[1].status = ChunkStatus::Completed;
  store();
  run();

  EXPECT_EQ(current().status, DownloadStatus::Completed) << current().error_message.value_or("");
  EXPECT_EQ(file(), pattern_bytes(0, 2000));
  ASSERT_EQ(server_.requests("/f").size(), 2u);
  EXPECT_EQ(server_.requests("/f")[1].range.value_or(""), "bytes=0-999");
}

// A server that caps every answer (the asked start, an earlier end, an honest Content-Range): each
// chunk writes what came and asks for the rest, and those re-asks use up no retries (the small
// case brings ten answers per chunk and far too few bytes for a retry reset).
TEST_F(ChunkTask, AServerThatCapsItsAnswersStillGivesTheWholeFile) {
  struct Case {
    const char* name;
    std::uint64_t size;
    std::uint64_t chunks;
    std::uint64_t cap;
  };
  const Case cases[] = {
      {"64 KiB answers", kSize, 4, 64 * 1024},
      {"more short answers than retries", 20'000, 2, 1000},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = "/f" + std::to_string(n++);
    server_.serve(path, Reply{.pattern_size = c.size, .range_cap = c.cap});
    fs::remove(target());
    prepare(path, c.size, c.chunks);
    run();

    const auto d = current();
    EXPECT_EQ(d.status, DownloadStatus::Completed)
        << c.name << ": " << d.error_message.value_or("");
    EXPECT_TRUE(file() == pattern_bytes(0, c.size)) << c.name;
    // Per chunk: the first answer came on a connection that may hold another request's answer
    // and is asked again on a new one; then one request per capped answer, each from where the
    // last one ended.
    std::multiset<std::string> asked;
    for (const auto& request : server_.requests(path)) asked.insert(request.range.value_or(""));
    std::multiset<std::string> expected;
    for (const auto& chunk : d.chunks) {
      const std::string end = "-" + std::to_string(chunk.end_byte);
      expected.insert("bytes=" + std::to_string(chunk.start_byte) + end);
      for (std::uint64_t at = chunk.start_byte; at <= chunk.end_byte; at += c.cap) {
        expected.insert("bytes=" + std::to_string(at) + end);
      }
    }
    EXPECT_EQ(asked, expected) << c.name;
  }
}

TEST_F(ChunkTask, ShortBodiesCountFromTheResumePosition) {
  // Chunk 1 resumes at 500 of 0..999; chunk 2 is done.
  server_.route(
      "/f",
      Route{.get = {Reply{.pattern_size = 2000, .length = Reply::Length::Close, .drop_after = 100},
                    Reply{.pattern_size = 2000, .length = Reply::Length::Close, .drop_after = 0}}});
  dz::test::write_file(target(),
                       pattern_bytes(0, 500) + std::string(500, '\0') + pattern_bytes(1000, 1000));
  prepare("/f", 2000, 2);
  item_.file_created = true;
  item_.chunks[0].current_byte = 500;
  item_.chunks[1].current_byte = 2000;
  item_.chunks[1].status = ChunkStatus::Completed;
  store();
  run();

  const auto d = current();
  EXPECT_EQ(d.status, DownloadStatus::Failed);
  EXPECT_EQ(d.error_message.value_or(""),
            "Chunk #1 premature end of stream: received 100 bytes, expected 500");
  const auto requests = server_.requests("/f");
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[0].range.value_or(""), "bytes=500-999");
  EXPECT_EQ(requests[1].range.value_or(""), "bytes=600-999");
  EXPECT_EQ(file().substr(0, 600), pattern_bytes(0, 600));
}

TEST_F(ChunkTask, PauseMidStreamThenResumeGivesTheSameFile) {
  auto timings = dz::test::fast_timings();
  timings.progress_window = std::chrono::milliseconds(0);  // report after every block
  manager_->set_transfer_timings(timings);
  const Reply stalled{.pattern_size = kSize, .stall_after = 100'000};
  server_.route("/f",
                Route{.get = {stalled, stalled, stalled, stalled, Reply{.pattern_size = kSize}}});
  prepare("/f", kSize, 4);

  std::stop_source stop;
  {
    auto worker = run_async(stop);
    ASSERT_TRUE(wait_for([](const DownloadItem& d) {
      for (const auto& chunk : d.chunks) {
        if (chunk.current_byte != chunk.start_byte + 100'000) return false;
      }
      return true;
    }));
    stop.request_stop();
  }
  auto d = current();
  EXPECT_EQ(d.status, DownloadStatus::Downloading);
  EXPECT_EQ(d.downloaded_bytes, 400'000u);
  for (const auto& chunk : d.chunks) {
    EXPECT_EQ(chunk.current_byte, chunk.start_byte + 100'000);
    EXPECT_EQ(chunk.speed_bps, 0.0);
  }

  run();
  d = current();
  EXPECT_EQ(d.status, DownloadStatus::Completed) << d.error_message.value_or("");
  EXPECT_EQ(file(), pattern_bytes(0, kSize));
  const auto requests = server_.requests("/f");
  ASSERT_EQ(requests.size(), 8u);
  std::set<std::string> resumed;
  for (std::size_t i = 4; i < 8; ++i) resumed.insert(requests[i].range.value_or(""));
  std::set<std::string> expected;
  for (const auto& chunk : d.chunks) {
    expected.insert("bytes=" + std::to_string(chunk.start_byte + 100'000) + "-" +
                    std::to_string(chunk.end_byte));
  }
  EXPECT_EQ(resumed, expected);
}

TEST_F(ChunkTask, AStopAfterTheLastBlockStillCompletesTheChunk) {
  // A tight limit keeps the chunk paying for its only block when the stop arrives; a long
  // progress window makes that block one piece, written before any of it is paid for.
  auto timings = dz::test::fast_timings();
  timings.progress_window = std::chrono::seconds(60);
  manager_->set_transfer_timings(timings);
  set_speed_limit(1);  // 1 KiB/s, 512 B/s for each of two chunks
  server_.serve("/f", Reply{.pattern_size = 8192});
  dz::test::write_file(target(), std::string(4096, '\0') + pattern_bytes(4096, 4096));
  prepare("/f", 8192, 2);
  item_.chunks[1].current_byte = 8192;
  item_.chunks[1].status = ChunkStatus::Completed;
  store();

  std::stop_source stop;
  auto worker = run_async(stop);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (file() != pattern_bytes(0, 8192) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  stop.request_stop();
  worker.join();

  const auto d = current();
  EXPECT_EQ(d.chunks[0].status, ChunkStatus::Completed);
  EXPECT_EQ(d.chunks[0].current_byte, 4096u);
  EXPECT_EQ(d.status, DownloadStatus::Completed) << d.error_message.value_or("");
}

TEST_F(ChunkTask, SpeedLimitIsSharedByAllChunks) {
  // Only a lower bound: the throttle's arithmetic is checked with a fake clock elsewhere.
  set_speed_limit(256);  // 64 KiB/s for each of four chunks of 32 KiB
  server_.serve("/f", Reply{.pattern_size = 128 * 1024});
  prepare("/f", 128 * 1024, 4);
  const auto start = std::chrono::steady_clock::now();
  run();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
  EXPECT_EQ(current().status, DownloadStatus::Completed);
  EXPECT_EQ(file(), pattern_bytes(0, 128 * 1024));
}

TEST_F(ChunkTask, ALimitSetWhileTheChunksRunHoldsAllOfThemBack) {
  // Started without a limit, the chunks share the run's thread; a limit that comes meanwhile
  // applies to all of them (a limited chunk waits inside its writes, the others take turns).
  constexpr std::uint64_t kTotal = 256 * 1024;
  server_.serve("/f",
                Reply{.pattern_size = kTotal, .stall_after = 1000, .stall_until_released = true});
  prepare("/f", kTotal, 4);
  std::stop_source stop;
  auto worker = run_async(stop);
  ASSERT_TRUE(wait_for([&](const DownloadItem&) { return server_.requests().size() == 4; }));
  set_speed_limit(256);  // 64 KiB/s for each chunk of 64 KiB, nearly all of it still to come
  const auto start = std::chrono::steady_clock::now();
  server_.release();
  worker.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
  EXPECT_EQ(current().status, DownloadStatus::Completed) << current().error_message.value_or("");
  EXPECT_EQ(file(), pattern_bytes(0, kTotal));
}

TEST_F(ChunkTask, MissingFileFailsAtTheOpenAndStopsTheSiblings) {
  prepare("/f", 2000, 2);
  const dz::HttpClient client(dz::HttpClientOptions{});
  dz::RunFile run_file(item_.save_path, std::nullopt);
  dz::ManagerTransferHost host = manager_->transfer_host();
  const dz::TransferContext context{
      host, item_, client, std::stop_source(), dz::test::fast_timings(), run_file};
  const auto failure = dz::run_chunk_tasks(context, {&item_.chunks[1]}, 2);
  EXPECT_EQ(failure.value_or(""), "Chunk #2 cannot open file: No such file or directory");
  EXPECT_TRUE(context.cancel.stop_requested());
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
