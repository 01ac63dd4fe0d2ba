#include "transfer/resume_validator.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/transfer_fixture.h"

namespace {

namespace fs = std::filesystem;
using dz::ChunkStatus;
using dz::DownloadStatus;
using dz::HttpResponseHead;
using dz::test::pattern_bytes;
using dz::test::Reply;
using dz::test::Route;
using dz::test::version_bytes;

using ResumeValidatorTransfer = dz::test::TransferTest;

constexpr std::uint64_t kSize = 400'000;

TEST(ResumeValidator, IsTheStrongETagElseTheLastModifiedDate) {
  const std::string date = "Tue, 15 Dec 2026 01:00:00 GMT";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> validator;
  };
  const Case cases[] = {
      {"strong ETag", {{"ETag", R"("a1")"}, {"Last-Modified", date}}, R"("a1")"},
      {"name in another case", {{"etag", R"("a1")"}}, R"("a1")"},
      {"empty strong ETag", {{"ETag", R"("")"}}, R"("")"},
      {"weak ETag: the date", {{"ETag", R"(W/"a1")"}, {"Last-Modified", date}}, date},
      {"weak ETag alone", {{"ETag", R"(W/"a1")"}}, std::nullopt},
      {"unquoted ETag: the date", {{"ETag", "a1"}, {"Last-Modified", date}}, date},
      {"date alone", {{"Last-Modified", date}}, date},
      {"control character", {{"ETag", "\"a\x01\""}, {"Last-Modified", "x\x7f"}}, std::nullopt},
      {"empty date", {{"Last-Modified", ""}}, std::nullopt},
      {"neither", {{"Content-Length", "5"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    HttpResponseHead head{206, c.headers};
    EXPECT_EQ(dz::answer_validator(head), c.validator) << c.name;
  }
}

// The first answer's validator is kept with the download, and every range asked for after it (the
// rest after a broken body here) is conditional on it; without a usable validator nothing is.
TEST_F(ResumeValidatorTransfer, TheFirstAnswersValidatorIsKeptAndLaterRangesAreConditional) {
  const std::string date = "Tue, 15 Dec 2026 01:00:00 GMT";
  struct Case {
    const char* name;
    dz::test::HeaderList headers;
    std::optional<std::string> validator;
  };
  const Case cases[] = {
      {"strong ETag", {{"ETag", R"("v1")"}, {"Last-Modified", date}}, R"("v1")"},
      {"weak ETag and a date", {{"ETag", R"(W/"v1")"}, {"Last-Modified", date}}, date},
      {"weak ETag alone", {{"ETag", R"(W/"v1")"}}, std::nullopt},
      {"no validator", {}, std::nullopt},
  };
  int n = 0;
  for (const std::uint64_t chunks : {4, 1}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (chunks == 1 ? ", single stream" : ", chunks"));
      const std::string path = "/f" + std::to_string(n++);
      // Each first answer breaks off after 20,000 bytes.
      Route route;
      for (std::uint64_t i = 0; i < chunks; ++i) {
        route.get.push_back(
            Reply{.pattern_size = kSize, .headers = c.headers, .drop_after = 20'000});
      }
      route.get.push_back(Reply{.pattern_size = kSize, .headers = c.headers});
      server_.route(path, route);
      fs::remove(target());
      prepare(path, kSize, chunks);
      run();

      const auto d = current();
      EXPECT_EQ(d.status, DownloadStatus::Completed) << d.error_message.value_or("");
      EXPECT_TRUE(file() == pattern_bytes(0, kSize));
      EXPECT_EQ(d.resume_validator, c.validator);
      std::size_t unconditional = 0;
      for (const auto& r : server_.requests(path)) {
        const auto if_range = r.header("If-Range");
        if (!if_range) {
          ++unconditional;
        } else {
          EXPECT_TRUE(r.range) << "a condition without a range";
          EXPECT_EQ(if_range, c.validator);
        }
      }
      // The first request of each stream knows no validator yet.
      EXPECT_EQ(unconditional, c.validator ? chunks : server_.requests(path).size());
    }
  }
}

// Bytes of the old version are on disk (each stream's first 100,000) and the server's file has
// changed: whether it answers the conditional range with the whole new file or ignores If-Range
// and names the new version, the download starts over from byte 0 and ends with the new version
// alone. A single stream goes on in the same run; a run of chunks ends, the download back in the
// queue at zero with its file cut to nothing, and the next run fetches the new version.
TEST_F(ResumeValidatorTransfer, AResumeOntoAnotherVersionStartsOverFromZero) {
  int n = 0;
  for (const std::uint64_t chunks : {4, 1}) {
    for (const bool ignores_if_range : {false, true}) {
      SCOPED_TRACE(std::string(chunks == 1 ? "single stream" : "chunks") +
                   (ignores_if_range ? ", server ignores If-Range" : ""));
      dz::test::LogCapture logs;
      const std::string path = "/f" + std::to_string(n++);
      server_.serve(path, Reply{.pattern_size = kSize,
                                .version = 1,
                                .ignore_if_range = ignores_if_range,
                                .headers = {{"ETag", R"("v2")"}}});
      prepare(path, kSize, chunks);
      std::string old_file(kSize, '\0');
      for (auto& chunk : item_.chunks) {
        chunk.current_byte = chunk.start_byte + 50'000;
        old_file.replace(chunk.start_byte, 50'000, pattern_bytes(chunk.start_byte, 50'000));
      }
      item_.downloaded_bytes = chunks * 50'000;
      item_.file_created = true;
      item_.resume_validator = R"("v1")";
      dz::test::write_file(target(), old_file);
      store();
      run();

      auto d = current();
      if (chunks > 1) {
        EXPECT_EQ(d.status, DownloadStatus::Queued) << d.error_message.value_or("");
        EXPECT_EQ(d.error_message, std::nullopt);
        EXPECT_EQ(d.downloaded_bytes, 0u);
        for (const auto& chunk : d.chunks) {
          EXPECT_EQ(chunk.current_byte, chunk.start_byte);
          EXPECT_EQ(chunk.status, ChunkStatus::Pending);
        }
        EXPECT_EQ(fs::file_size(target()), 0u);
        // The queue's next start.
        item_ = d;
        item_.status = DownloadStatus::Downloading;
        store();
        run();
        d = current();
      }
      EXPECT_EQ(d.status, DownloadStatus::Completed) << d.error_message.value_or("");
      EXPECT_TRUE(file() == version_bytes(0, kSize, 1)) << "the file mixes two versions";
      EXPECT_EQ(d.resume_validator, R"("v2")");
      const auto asked = server_.requests(path);
      ASSERT_FALSE(asked.empty());
      EXPECT_EQ(asked[0].header("If-Range"), R"("v1")");
      std::size_t warnings = 0;
      for (const auto& record : logs.records()) {
        if (record.message.find("changed on the server") != std::string::npos) {
          ++warnings;
          EXPECT_NE(record.message.find("download d (target.bin)"), std::string::npos)
              << record.message;
        }
      }
      EXPECT_EQ(warnings, 1u);
    }
  }
}

constexpr char kKeptChanging[] =
    "The file kept changing on the server, even after starting over 3 times";

// Several machines behind one address, each naming its own ETag for the same unchanged file: every
// run of chunks sees "another version" and starts over. The download starts over three times in a
// row, then ends Failed instead of going round for ever, its positions at zero so nothing mixed is
// ever kept. A run that completes ends the streak: the next change starts over again.
TEST_F(ResumeValidatorTransfer,
       ChunksThatSeeAnotherValidatorInEveryRunStartOverThreeTimesThenFail) {
  server_.serve("/tags", Reply{.pattern_size = kSize, .etag_per_answer = true});
  server_.serve("/same", Reply{.pattern_size = kSize, .headers = {{"ETag", R"("v1")"}}});
  prepare("/tags", kSize, 4);
  for (int start_over = 1; start_over <= 3; ++start_over) {
    SCOPED_TRACE("run " + std::to_string(start_over));
    run();
    const auto d = current();
    ASSERT_EQ(d.status, DownloadStatus::Queued) << d.error_message.value_or("");
    EXPECT_EQ(d.downloaded_bytes, 0u);
    // The queue's next start.
    item_ = d;
    item_.status = DownloadStatus::Downloading;
    store();
  }
  run();
  auto d = current();
  EXPECT_EQ(d.status, DownloadStatus::Failed);
  EXPECT_EQ(d.error_message, kKeptChanging);
  EXPECT_EQ(d.downloaded_bytes, 0u);
  for (const auto& chunk : d.chunks) {
    EXPECT_EQ(chunk.current_byte, chunk.start_byte);
    EXPECT_NE(chunk.status, ChunkStatus::Completed);
  }
  EXPECT_EQ(fs::file_size(target()), 0u);

  // The same download from a server that keeps its tag: it completes, and that ends the streak.
  item_ = d;
  item_.url = server_.url("/same");
  item_.status = DownloadStatus::Downloading;
  item_.error_message.reset();
  store();
  run();
  d = current();
  ASSERT_EQ(d.status, DownloadStatus::Completed) << d.error_message.value_or("");
  EXPECT_TRUE(file() == pattern_bytes(0, kSize));
  prepare("/tags", kSize, 4);
  run();
  d = current();
  EXPECT_EQ(d.status, DownloadStatus::Queued) << d.error_message.value_or("");
}

// The single stream starts over in place, within its run: after three start-overs the next answer
// that names another version ends the download Failed, whether the server answers the conditional
// range with the whole file or ignores If-Range and sends the part. Every answer breaks off after
// 100,000 bytes, so only a change of version makes the stream start over; the retries it uses on
// the way are not all used up.
TEST_F(ResumeValidatorTransfer,
       ASingleStreamThatSeesAnotherValidatorInEveryAnswerFailsAfterThreeStartOvers) {
  int n = 0;
  for (const bool ignores_if_range : {false, true}) {
    SCOPED_TRACE(ignores_if_range ? "server ignores If-Range" : "server honours If-Range");
    const std::string path = "/f" + std::to_string(n++);
    server_.serve(path, Reply{.pattern_size = kSize,
                              .ignore_if_range = ignores_if_range,
                              .etag_per_answer = true,
                              .drop_after = 100'000});
    fs::remove(target());
    prepare(path, kSize, 1);
    run();

    const auto d = current();
    EXPECT_EQ(d.status, DownloadStatus::Failed);
    EXPECT_EQ(d.error_message, kKeptChanging);
    // Each start-over followed a conditional range that found another version; the fourth such
    // range ended it.
    std::size_t conditional = 0;
    for (const auto& r : server_.requests(path)) {
      if (r.header("If-Range")) ++conditional;
    }
    EXPECT_EQ(conditional, 4u);
    // What is on disk is of one answer alone, and the stored position does not run past it.
    EXPECT_TRUE(file() == pattern_bytes(0, 100'000));
    EXPECT_LE(d.downloaded_bytes, 100'000u);
  }
}

}  // namespace
