// The single-stream path of a transfer, driven through DownloadManager::run_download_worker
// against the loopback fixture server.
#include "transfer/single_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "engine/http_client.h"
#include "support/files.h"
#include "support/manager_access.h"
#include "support/transfer_fixture.h"

namespace {

namespace fs = std::filesystem;
using dz::ChunkStatus;
using dz::DownloadItem;
using dz::DownloadStatus;
using dz::test::pattern_bytes;
using dz::test::Reply;
using dz::test::Route;

using SingleStream = dz::test::TransferTest;

// A reply of size bytes of the test pattern, with every other Reply field at its default. The
// resume tests show that the default answers Range requests.
Reply patterned(std::uint64_t size) {
  return Reply{.pattern_size = size};
}

// Every case gets its own path, so the request log of one case is read apart from the others. The
// target is removed first, so each run writes a fresh file.
TEST_F(SingleStream, WholeBodyLandsByteForByte) {
  struct Case {
    const char* name;
    Reply reply;
    std::uint64_t total;  // what the record knows
    bool supports_ranges;
  };
  // Even when ranges are supported, a single chunk starting at byte 0 asks for the whole body
  // without a Range header.
  const Case cases[] = {
      {"known size without ranges", Reply{.pattern_size = 300'000, .accept_ranges = false}, 300'000,
       false},
      {"ranges but a single chunk", patterned(300'000), 300'000, true},
      {"unknown size, body ends at close",
       Reply{.pattern_size = 300'000, .length = Reply::Length::Close}, 0, false},
      {"unknown size, chunked body",
       Reply{.pattern_size = 300'000, .length = Reply::Length::Chunked}, 0, false},
      {"empty body of unknown size", Reply{.pattern_size = 0}, 0, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = "/f" + std::to_string(n++);
    server_.serve(path, c.reply);
    fs::remove(target());
    prepare(path, c.total, 1, c.supports_ranges);
    run();

    const auto d = current();
    EXPECT_EQ(d.status, DownloadStatus::Completed)
        << c.name << ": " << d.error_message.value_or("");
    EXPECT_EQ(file(), pattern_bytes(0, *c.reply.pattern_size)) << c.name;
    EXPECT_EQ(d.downloaded_bytes, *c.reply.pattern_size) << c.name;
    EXPECT_EQ(d.chunks[0].current_byte, *c.reply.pattern_size) << c.name;
    // Whatever the framing (length, close or chunked), one plain GET with the download user agent
    // must fetch the whole body.
    const auto requests = server_.requests(path);
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].method, "GET") << c.name;
    EXPECT_FALSE(requests[0].range) << c.name;
    EXPECT_EQ(requests[0].user_agent.value_or(""), dz::kDownloadUserAgent) << c.name;
  }
}

TEST_F(SingleStream, ResumeAsksForTheRestAndWritesAtItsPosition) {
  constexpr std::uint64_t kSize = 200'000;
  server_.serve("/f", patterned(kSize));
  // The file holds the first 80,000 pattern bytes followed by zeros. The record then says the file
  // exists and the chunk reached 80,000, so only bytes=80000- must be fetched and written from
  // that offset.
  dz::test::write_file(target(), pattern_bytes(0, 80'000) + std::string(kSize - 80'000, '\0'));
  prepare("/f", kSize, 1);
  item_.file_created = true;
  item_.chunks[0].current_byte = 80'000;
  store();
  run();

  EXPECT_EQ(current().status, DownloadStatus::Completed);
  EXPECT_EQ(file(), pattern_bytes(0, kSize));
  const auto requests = server_.requests("/f");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].range.value_or(""), "bytes=80000-");
}

// The server answers the ranged request with the whole file. The file is pre-filled with 'x' so
// any byte not rewritten would show, and the run must write the answer from byte 0 with no second
// request.
TEST_F(SingleStream, RangedResumeAnsweredWithTheWholeFileStartsOver) {
  constexpr std::uint64_t kSize = 200'000;
  server_.serve("/f", Reply{.pattern_size = kSize, .ranges = Reply::Ranges::Ignore});
  dz::test::write_file(target(), std::string(kSize, 'x'));
  prepare("/f", kSize, 1);
  item_.file_created = true;
  item_.chunks[0].current_byte = 80'000;
  store();
  run();

  EXPECT_EQ(current().status, DownloadStatus::Completed);
  EXPECT_EQ(file(), pattern_bytes(0, kSize));
  ASSERT_EQ(server_.requests("/f").size(), 1u);
}

TEST_F(SingleStream, ResumeAnsweredWithAnotherRangeIsRetriedAndNeverWritten) {
  constexpr std::uint64_t kSize = 200'000;
  const std::string kept = pattern_bytes(0, 80'000) + std::string(kSize - 80'000, '\0');
  const Reply from_zero{.pattern_size = kSize, .ranges = Reply::Ranges::FromZero};
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::string text;  // empty: Completed
    std::size_t requests;
  };
  // Five retries after the first try make 6 requests. The text gives both the range asked for and
  // the Content-Range received, and 0-119999/200000 is the 120,000 bytes asked for, starting at
  // the wrong offset.
  const Case cases[] = {
      {"every answer from byte 0",
       {from_zero},
       "Server sent the wrong range after 5 retries: asked for bytes 80000- of 200000, got bytes "
       "0-119999/200000",
       6},
      {"one byte late, another size, no Content-Range, then the right range",
       {Reply{.pattern_size = kSize, .ranges = Reply::Ranges::OneByteLate},
        Reply{.pattern_size = kSize, .ranges = Reply::Ranges::WrongTotal},
        Reply{.pattern_size = kSize, .ranges = Reply::Ranges::NoContentRange}, patterned(kSize)},
       "",
       4},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = "/f" + std::to_string(n++);
    server_.route(path, Route{.get = c.replies});
    dz::test::write_file(target(), kept);
    prepare(path, kSize, 1);
    item_.file_created = true;
    item_.chunks[0].current_byte = 80'000;
    store();
    run();

    const auto d = current();
    if (c.text.empty()) {
      EXPECT_EQ(d.status, DownloadStatus::Completed)
          << c.name << ": " << d.error_message.value_or("");
      EXPECT_EQ(file(), pattern_bytes(0, kSize)) << c.name;
    } else {
      EXPECT_EQ(d.status, DownloadStatus::Failed) << c.name;
      EXPECT_EQ(d.error_message.value_or(""), c.text) << c.name;
      // A failed case leaves the file exactly as it was, so none of the mismatched bodies reached
      // it.
      EXPECT_EQ(file(), kept) << c.name;
    }
    const auto requests = server_.requests(path);
    ASSERT_EQ(requests.size(), c.requests) << c.name;
    // Every retry repeats the same request, so none of the wrong answers moved the position.
    for (const auto& r : requests) EXPECT_EQ(r.range.value_or(""), "bytes=80000-") << c.name;
  }
}

// A server that caps every answer: the resumed stream writes what came and asks for the rest, and
// those re-asks use up no retries (the small case brings 15 answers and too few bytes for a reset).
TEST_F(SingleStream, AResumeFromAServerThatCapsItsAnswersCompletes) {
  struct Case {
    const char* name;
    std::uint64_t size;
    std::uint64_t resume;
    std::uint64_t cap;
    bool size_known = true;
  };
  // The resume point, cap and size fix the request list built below. In the 1 MiB case 80,000 is
  // not a multiple of the cap, so each request starts 65,536 bytes after the last.
  const Case cases[] = {
      {"64 KiB answers", 1 << 20, 80'000, 64 * 1024},
      {"more short answers than retries", 20'000, 5'000, 1000},
      // The answers' Content-Range tells the size the download does not know.
      {"size unknown", 20'000, 5'000, 1000, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = "/f" + std::to_string(n++);
    server_.serve(path, Reply{.pattern_size = c.size, .range_cap = c.cap});
    dz::test::write_file(target(),
                         pattern_bytes(0, c.resume) + std::string(c.size - c.resume, '\0'));
    prepare(path, c.size_known ? c.size : 0, 1);
    item_.file_created = true;
    item_.chunks[0].current_byte = c.resume;
    store();
    run();

    const auto d = current();
    EXPECT_EQ(d.status, DownloadStatus::Completed)
        << c.name << ": " << d.error_message.value_or("");
    EXPECT_TRUE(file() == pattern_bytes(0, c.size)) << c.name;
    // The first answer came on a connection that may hold another request's answer and is asked
    // again on a new one; then one request per capped answer, each from where the last one ended.
    std::vector<std::string> expected = {"bytes=" + std::to_string(c.resume) + "-"};
    // For size 20,000 from 5,000 with a cap of 1,000: bytes=5000- twice, then 6000- through
    // 19000-, making 16 requests in all.
    for (std::uint64_t at = c.resume; at < c.size; at += c.cap) {
      expected.push_back("bytes=" + std::to_string(at) + "-");
    }
    std::vector<std::string> asked;
    for (const auto& request : server_.requests(path)) asked.push_back(request.range.value_or(""));
    EXPECT_EQ(asked, expected) << c.name;
  }
}

// A complete part answer of `size` bytes 'x' claiming bytes 0 to size - 1 of `complete`: the
// leftover of another request, waiting on a connection ahead of the real answer.
std::string leftover_answer(std::uint64_t size, std::uint64_t complete) {
  // The raw bytes of a 206 reply. For size 100 and complete 5000 it claims "bytes 0-99/5000" and
  // carries 100 'x' bytes.
  return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-" + std::to_string(size - 1) +
         "/" + std::to_string(complete) + "\r\nContent-Length: " + std::to_string(size) +
         "\r\n\r\n" + std::string(size, 'x');
}

TEST_F(SingleStream, AnAnswerThatDoesNotFitTheRequestIsRetriedAndNeverWritten) {
  constexpr std::uint64_t kSize = 5000;
  struct Case {
    const char* name;
    std::uint64_t total;  // as the download knows it
    std::string leftover;
  };
  // Neither request carries a Range, so any 206 is an answer to something else and must be thrown
  // away. With size 0 the probe knows no size, and in the other case the sizes even agree.
  const Case cases[] = {
      {"part answer to a request without a range, size unknown", 0, leftover_answer(100, 100)},
      {"part answer to a request without a range, same size", kSize, leftover_answer(100, kSize)},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = "/f" + std::to_string(n++);
    // Only the first reply carries the leftover, so one retry on a new connection brings the real
    // body.
    server_.route(path, Route{.get = {Reply{.pattern_size = kSize, .sent_before = c.leftover},
                                      patterned(kSize)}});
    fs::remove(target());
    // Ranges are marked as supported only when the size is known.
    prepare(path, c.total, 1, c.total > 0);
    run();

    const auto d = current();
    EXPECT_EQ(d.status, DownloadStatus::Completed)
        << c.name << ": " << d.error_message.value_or("");
    EXPECT_EQ(file(), pattern_bytes(0, kSize)) << c.name;
    const auto requests = server_.requests(path);
    ASSERT_EQ(requests.size(), 2u) << c.name;
    for (const auto& r : requests) EXPECT_FALSE(r.range) << c.name;
  }

  // Retried on new connections until the retries are used up: the text names both sides.
  server_.serve("/always",
                Reply{.pattern_size = kSize, .sent_before = leftover_answer(100, kSize)});
  fs::remove(target());
  prepare("/always", kSize, 1);
  run();
  EXPECT_EQ(current().status, DownloadStatus::Failed);
  EXPECT_EQ(current().error_message.value_or(""),
            "Server sent the wrong range after 5 retries: asked for the whole file, got bytes "
            "0-99/5000");
  EXPECT_EQ(server_.requests("/always").size(), 6u);
  EXPECT_EQ(file(), "");
}

// The record claims 80,000 bytes while the file is gone. For both a known and an unknown size, the
// position must be dropped and one request without a Range must fetch everything.
TEST_F(SingleStream, ResumeIntoMissingFileRestartsFromZero) {
  constexpr std::uint64_t kSize = 200'000;
  for (std::uint64_t total : {kSize, std::uint64_t{0}}) {
    const std::string path = "/f" + std::to_string(total);
    server_.serve(path, patterned(kSize));
    fs::remove(target());
    prepare(path, total, 1);
    item_.chunks[0].current_byte = 80'000;
    item_.downloaded_bytes = 80'000;
    store();
    run();

    EXPECT_EQ(current().status, DownloadStatus::Completed) << total;
    EXPECT_EQ(file(), pattern_bytes(0, kSize)) << total;
    const auto requests = server_.requests(path);
    ASSERT_EQ(requests.size(), 1u) << total;
    EXPECT_FALSE(requests[0].range) << total;
  }
}

// The record is already at the end and the file is whole, so the run completes without a request
// to any path.
TEST_F(SingleStream, ResumePositionAtTheSizeCompletesWithoutARequest) {
  server_.serve("/f", patterned(1000));
  dz::test::write_file(target(), pattern_bytes(0, 1000));
  prepare("/f", 1000, 1);
  item_.file_created = true;
  item_.chunks[0].current_byte = 1000;
  store();
  run();
  EXPECT_EQ(current().status, DownloadStatus::Completed);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(SingleStream, InterruptedAttemptsResumeFromTheReachedPosition) {
  constexpr std::uint64_t kSize = 400'000;
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::vector<std::optional<std::string>> ranges;
  };
  // Each case lists the Range header expected on each request, with nullopt for none. A retry
  // resumes from the bytes already written, and it asks without a Range when nothing was written.
  const Case cases[] = {
      {"body dropped mid-way",
       {Reply{.pattern_size = kSize, .drop_after = 100'000}, patterned(kSize)},
       {std::nullopt, "bytes=100000-"}},
      {"short body",
       {Reply{.pattern_size = kSize, .length = Reply::Length::Close, .drop_after = 150'000},
        patterned(kSize)},
       {std::nullopt, "bytes=150000-"}},
      {"connection closed before any answer",
       {Reply{.close_at_once = true}, patterned(kSize)},
       {std::nullopt, std::nullopt}},
      {"busy answers",
       {Reply{.status = 503}, Reply{.status = 429}, patterned(kSize)},
       {std::nullopt, std::nullopt, std::nullopt}},
      {"drop, then busy",
       {Reply{.pattern_size = kSize, .drop_after = 70'000}, Reply{.status = 500}, patterned(kSize)},
       {std::nullopt, "bytes=70000-", "bytes=70000-"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = "/f" + std::to_string(n++);
    server_.route(path, Route{.get = c.replies});
    fs::remove(target());
    prepare(path, kSize, 1);
    run();

    EXPECT_EQ(current().status, DownloadStatus::Completed)
        << c.name << ": " << current().error_message.value_or("");
    EXPECT_EQ(file(), pattern_bytes(0, kSize)) << c.name;
    const auto requests = server_.requests(path);
    ASSERT_EQ(requests.size(), c.ranges.size()) << c.name;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].range, c.ranges[i]) << c.name << " request " << i;
    }
  }
}

// Six requests mean the first try plus 5 retries. A 404 is final after one request. A Route's last
// reply answers every later request, as the one-reply cases show.
TEST_F(SingleStream, FailuresEndTheDownloadWithTheirTexts) {
  constexpr std::uint64_t kSize = 5000;
  const Reply short_nothing{.pattern_size = kSize, .length = Reply::Length::Close, .drop_after = 0};
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::string text;  // the whole text, or its start when it ends with ": "
    std::size_t requests;
  };
  const Case cases[] = {
      {"always busy",
       {Reply{.status = 503}},
       "Server error HTTP 503 Service Unavailable after 5 retries",
       6},
      {"not found", {Reply{.status = 404}}, "Server returned HTTP 404 Not Found", 1},
      {"status without a reason phrase",
       {Reply{.status = 299 + 200}},
       "Server returned HTTP 499 <unknown status code>",
       1},
      {"never answered", {Reply{.close_at_once = true}}, "Request failed after 5 retries: ", 6},
      {"body always breaks off",
       {Reply{.pattern_size = kSize, .drop_after = 10}},
       "Network stream error after 5 retries: ",
       6},
      {"three failed sends, then short bodies",
       {Reply{.close_at_once = true}, Reply{.close_at_once = true}, Reply{.close_at_once = true},
        Reply{.pattern_size = kSize, .length = Reply::Length::Close, .drop_after = 1000},
        short_nothing},
       "Incomplete download after 5 retries: got 1000 of 5000 bytes",
       6},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = "/f" + std::to_string(n++);
    server_.route(path, Route{.get = c.replies});
    fs::remove(target());
    prepare(path, kSize, 1);
    run();

    const auto d = current();
    EXPECT_EQ(d.status, DownloadStatus::Failed) << c.name;
    const std::string error = d.error_message.value_or("");
    if (c.text.ends_with(": ")) {
      EXPECT_TRUE(error.starts_with(c.text) && error.size() > c.text.size())
          << c.name << ": " << error;
    } else {
      EXPECT_EQ(error, c.text) << c.name;
    }
    // A failed download must not leave its chunk marked Downloading.
    EXPECT_NE(d.chunks[0].status, ChunkStatus::Downloading) << c.name;
    EXPECT_EQ(server_.requests(path).size(), c.requests) << c.name;
    // Flushing must write the state file into the sandbox even after a failure.
    manager_->flush_state();
    EXPECT_TRUE(fs::exists(box_ / "downloads_state.json")) << c.name;
  }
}

TEST_F(SingleStream, NothingIsWrittenPastTheKnownSize) {
  constexpr std::uint64_t kSize = 100'000;
  // 64 MiB with no length and no ranges, far past the 100,000 bytes the probe reported.
  const Reply endless{.pattern_size = 64 << 20,
                      .length = Reply::Length::Close,
                      .accept_ranges = false,
                      .ranges = Reply::Ranges::Ignore};
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    bool completes;
    std::size_t requests;
  };
  const Case cases[] = {
      {"an endless body", {endless}, false, 6},
      {"a longer Content-Length than the probe saw",
       {Reply{.pattern_size = 2 * kSize, .ranges = Reply::Ranges::Ignore}},
       false,
       6},
      {"one endless body, then the right one", {endless, patterned(kSize)}, true, 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = "/f" + std::to_string(n++);
    server_.route(path, Route{.get = c.replies});
    fs::remove(target());
    // Without ranges every retry refetches from byte 0, so the bound is checked at each attempt's
    // writes.
    prepare(path, kSize, 1, false);
    run();

    const auto d = current();
    if (c.completes) {
      EXPECT_EQ(d.status, DownloadStatus::Completed)
          << c.name << ": " << d.error_message.value_or("");
      EXPECT_EQ(file(), pattern_bytes(0, kSize)) << c.name;
    } else {
      EXPECT_EQ(d.status, DownloadStatus::Failed) << c.name;
      EXPECT_EQ(d.error_message.value_or(""),
                "Server sent more than the announced 100000 bytes after 5 retries")
          << c.name;
      const std::string bytes = file();
      // The file may hold a partial prefix, but never more than the known size and never bytes out
      // of place.
      ASSERT_LE(bytes.size(), kSize) << c.name;
      EXPECT_TRUE(bytes == pattern_bytes(0, bytes.size())) << c.name << ": misplaced bytes";
    }
    EXPECT_EQ(server_.requests(path).size(), c.requests) << c.name;
  }
}

TEST_F(SingleStream, AWindowOfMoreThan256KiBResetsTheRetryCounter) {
  auto timings = dz::test::fast_timings();
  timings.progress_window = std::chrono::seconds(60);  // every byte falls into one window
  manager_->set_transfer_timings(timings);
  constexpr std::uint64_t kSize = 1'000'000;
  const Reply closed{.close_at_once = true};
  // 262,145 is one byte more than 256 KiB (262,144), the least a window must bring to reset the
  // counter.
  server_.route(
      "/f",
      Route{.get = {
                closed, closed, closed,
                Reply{.pattern_size = kSize, .length = Reply::Length::Close, .drop_after = 262'145},
                closed}});
  prepare("/f", kSize, 1);
  run();

  const auto d = current();
  EXPECT_EQ(d.status, DownloadStatus::Failed);
  EXPECT_TRUE(d.error_message.value_or("").starts_with("Request failed after 5 retries: "));
  // Three failures, the short body (counted after the reset), then five more.
  EXPECT_EQ(server_.requests("/f").size(), 9u);
}

TEST_F(SingleStream, RestartsFromZeroAfterEveryCutUseUpTheRetries) {
  // No ranges, and every answer is cut at 60 %: each retry fetches the same bytes again.
  constexpr std::uint64_t kSize = 1'000'000;
  // Every answer breaks off at 600,000 bytes with no ranges, so no retry gets further than the one
  // before it.
  server_.serve("/f", Reply{.pattern_size = kSize,
                            .accept_ranges = false,
                            .ranges = Reply::Ranges::Ignore,
                            .drop_after = 600'000});
  // With either a 20 ms or a 60 s window, bytes fetched again do not reset the counter: exactly 6
  // requests.
  for (auto window : {std::chrono::milliseconds(20), std::chrono::milliseconds(60'000)}) {
    auto timings = dz::test::fast_timings();
    timings.progress_window = window;
    manager_->set_transfer_timings(timings);
    prepare("/f", kSize, 1, false);
    // The log of /f grows across both windows, so only the requests made during this round are
    // counted.
    const std::size_t before = server_.requests("/f").size();

    std::stop_source stop;
    auto worker = run_async(stop);
    // The test stops the run itself after the wait, so a run that never ends still returns and the
    // assertion reports the request count.
    const bool ended =
        wait_for([](const DownloadItem& d) { return d.status != DownloadStatus::Downloading; });
    stop.request_stop();
    worker.join();
    ASSERT_TRUE(ended) << window.count() << " ms window: still downloading after "
                       << server_.requests("/f").size() - before << " requests";
    const auto d = current();
    EXPECT_EQ(d.status, DownloadStatus::Failed) << window.count();
    EXPECT_TRUE(d.error_message.value_or("").starts_with("Network stream error after 5 retries: "))
        << d.error_message.value_or("");
    EXPECT_EQ(server_.requests("/f").size() - before, 6u) << window.count();
  }
}

TEST_F(SingleStream, PauseMidStreamThenResumeGivesTheSameFile) {
  auto timings = dz::test::fast_timings();
  // A window of 0 records progress after every block, so the wait can see exactly 150,000 bytes.
  timings.progress_window = std::chrono::milliseconds(0);  // report after every block
  manager_->set_transfer_timings(timings);
  constexpr std::uint64_t kSize = 400'000;
  // The first reply holds after 150,000 bytes, and the second, served to the resumed run, is
  // whole.
  server_.route(
      "/f", Route{.get = {Reply{.pattern_size = kSize, .stall_after = 150'000}, patterned(kSize)}});
  prepare("/f", kSize, 1);

  std::stop_source stop;
  std::uint64_t saves_before_stop = 0;
  {
    auto worker = run_async(stop);
    ASSERT_TRUE(wait_for([](const DownloadItem& d) { return d.downloaded_bytes == 150'000; }));
    saves_before_stop = dz::ManagerTestAccess::save_requests(*manager_);
    stop.request_stop();
  }
  auto d = current();
  // After a stop the record keeps its status and position and shows zero speed. Setting the status
  // and saving belong to whoever stopped the run.
  EXPECT_EQ(d.status, DownloadStatus::Downloading) << "the stopper decides the status";
  EXPECT_EQ(d.chunks[0].current_byte, 150'000u);
  EXPECT_EQ(d.speed_bps, 0.0);
  EXPECT_EQ(dz::ManagerTestAccess::save_requests(*manager_), saves_before_stop)
      << "a stop saves nothing: the stopper saves";

  run();
  d = current();
  EXPECT_EQ(d.status, DownloadStatus::Completed);
  EXPECT_EQ(file(), pattern_bytes(0, kSize));
  const auto requests = server_.requests("/f");
  ASSERT_EQ(requests.size(), 2u);
  // The resumed run asks only for what the first run did not write.
  EXPECT_EQ(requests[1].range.value_or(""), "bytes=150000-");
}

TEST_F(SingleStream, AStopDuringABackOffEndsTheRunAtOnce) {
  auto timings = dz::test::fast_timings();
  // After the first 503 the run would wait an hour, so the stop must end the wait: no second
  // request, no error and no status change.
  timings.busy_wait_unit = std::chrono::hours(1);
  manager_->set_transfer_timings(timings);
  server_.serve("/f", Reply{.status = 503});
  prepare("/f", 1000, 1);

  std::stop_source stop;
  auto worker = run_async(stop);
  ASSERT_TRUE(wait_for([&](const DownloadItem&) { return server_.requests().size() == 1; }));
  stop.request_stop();
  worker.join();
  const auto d = current();
  EXPECT_EQ(d.status, DownloadStatus::Downloading);
  EXPECT_FALSE(d.error_message);
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(SingleStream, FileRemovedDuringTheTransferFails) {
  auto timings = dz::test::fast_timings();
  timings.progress_window = std::chrono::milliseconds(0);
  manager_->set_transfer_timings(timings);
  for (std::uint64_t total : {std::uint64_t{300'000}, std::uint64_t{0}}) {
    const std::string path = "/f" + std::to_string(total);
    // The reply goes on only once the file is gone, so the stream writes after the removal.
    server_.serve(
        path, Reply{.pattern_size = 300'000, .stall_after = 100'000, .stall_until_released = true});
    fs::remove(target());
    prepare(path, total, 1);
    std::stop_source stop;
    auto worker = run_async(stop);
    ASSERT_TRUE(wait_for([](const DownloadItem& d) { return d.downloaded_bytes >= 100'000; }));
    // The file goes away between two writes of the same stream, and the next write must notice.
    fs::remove(target());
    server_.release_stall();
    worker.join();

    const auto d = current();
    EXPECT_EQ(d.status, DownloadStatus::Failed) << total;
    EXPECT_EQ(d.error_message.value_or(""),
              "Downloaded file no longer exists: " + target().string())
        << total;
  }
}

TEST_F(SingleStream, SpeedLimitHoldsTheStreamBack) {
  // Only a lower bound: the throttle's arithmetic is checked with a fake clock elsewhere.
  set_speed_limit(256);  // KiB/s
  // At 256 KiB/s, 128 KiB (131,072 bytes) takes 0.5 s. The 450 ms bound leaves room for when the
  // throttle starts to count.
  server_.serve("/f", patterned(128 * 1024));
  prepare("/f", 128 * 1024, 1);
  const auto start = std::chrono::steady_clock::now();
  run();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
  EXPECT_EQ(current().status, DownloadStatus::Completed);
  EXPECT_EQ(file(), pattern_bytes(0, 128 * 1024));
}

}  // namespace
