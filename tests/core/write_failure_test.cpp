// What a transfer does when the disk refuses its bytes: pwrite and ftruncate made to fail through
// the file-call seam, under both stream kinds and the file's sizing.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <limits>

#include "support/files.h"
#include "support/transfer_fixture.h"
#include "transfer/file_calls.h"

namespace {

using dz::DownloadStatus;
using dz::test::pattern_bytes;
using dz::test::Reply;

class WriteFailure : public dz::test::TransferTest {
 protected:
  // Serves a fresh 200,000-byte file, prepares "d" for it (no file yet) and runs the transfer
  // with the given fakes in place; returns the path served.
  std::string run_faked(std::uint64_t total, std::uint64_t chunks, dz::PwriteCall pwrite,
                        dz::FtruncateCall ftruncate) {
    const std::string path = "/f" + std::to_string(served_++);
    server_.serve(path, Reply{.pattern_size = 200'000});
    std::filesystem::remove(target());
    prepare(path, total, chunks);
    const dz::ScopedFileCalls fakes(pwrite, ftruncate);
    run();
    return path;
  }

  int served_ = 0;
};

constexpr off_t kNever = std::numeric_limits<off_t>::max();

// Writes that reach past this offset fail with g_write_errno (0: they write nothing and report 0).
std::atomic<off_t> g_fail_from{kNever};
std::atomic<int> g_write_errno{ENOSPC};
// How many more writes fail with EINTR before the real call runs.
std::atomic<int> g_interruptions{0};
std::atomic<int> g_truncate_errno{0};

ssize_t fake_pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  if (g_interruptions.fetch_sub(1) > 0) {
    errno = EINTR;
    return -1;
  }
  if (offset + static_cast<off_t>(size) > g_fail_from.load()) {
    if (g_write_errno.load() == 0) return 0;
    errno = g_write_errno.load();
    return -1;
  }
  return ::pwrite(fd, data, size, offset);
}

int fake_ftruncate(int fd, off_t length) {
  if (g_truncate_errno.load() != 0) {
    errno = g_truncate_errno.load();
    return -1;
  }
  return ::ftruncate(fd, length);
}

TEST_F(WriteFailure, RefusedWritesFailTheDownloadWithTheSystemsText) {
  struct Case {
    const char* name;
    std::uint64_t total;  // 0: size unknown
    std::uint64_t chunks;
    off_t fail_from;
    int error;  // 0: the write reports 0 bytes
    const char* expected;
  };
  const Case cases[] = {
      {"single stream, disk full at once", 200'000, 1, 0, ENOSPC,
       "Write error: No space left on device"},
      {"single stream of unknown size, disk full midway", 0, 1, 100'000, ENOSPC,
       "Write error: No space left on device"},
      {"single stream, write that writes nothing", 200'000, 1, 0, 0,
       "Write error: Input/output error"},
      {"second of two chunks, disk full", 200'000, 2, 100'000, ENOSPC,
       "Chunk #2 write error: No space left on device"},
  };
  for (const auto& c : cases) {
    g_fail_from = c.fail_from;
    g_write_errno = c.error;
    run_faked(c.total, c.chunks, &fake_pwrite, nullptr);
    g_fail_from = kNever;

    const auto d = current();
    EXPECT_EQ(d.status, DownloadStatus::Failed) << c.name;
    EXPECT_EQ(d.error_message.value_or(""), c.expected) << c.name;
    // Nothing is counted as downloaded beyond what reached the file.
    EXPECT_LE(d.downloaded_bytes, static_cast<std::uint64_t>(c.fail_from)) << c.name;
  }
}

TEST_F(WriteFailure, InterruptedWritesAreRepeated) {
  g_interruptions = 5;
  run_faked(200'000, 2, &fake_pwrite, nullptr);
  g_interruptions = 0;
  EXPECT_EQ(current().status, DownloadStatus::Completed) << current().error_message.value_or("");
  EXPECT_EQ(file(), pattern_bytes(0, 200'000));
}

TEST_F(WriteFailure, RefusedSizingFailsTheDownloadBeforeAnyRequest) {
  struct Case {
    const char* name;
    std::uint64_t total;
    std::uint64_t chunks;
    const char* expected;
  };
  const Case cases[] = {
      {"segmented download sized at its claim", 200'000, 2,
       "Failed to set file size: No space left on device"},
      {"single stream of unknown size cut to zero at its start", 0, 1,
       "Cannot open file: No space left on device"},
  };
  for (const auto& c : cases) {
    g_truncate_errno = ENOSPC;
    const std::string path = run_faked(c.total, c.chunks, nullptr, &fake_ftruncate);
    g_truncate_errno = 0;

    const auto d = current();
    EXPECT_EQ(d.status, DownloadStatus::Failed) << c.name;
    EXPECT_EQ(d.error_message.value_or(""), c.expected) << c.name;
    EXPECT_TRUE(server_.requests(path).empty()) << c.name;
  }
}

}  // namespace
