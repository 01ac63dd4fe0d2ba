// A process out of descriptors when a stream opens the target file: a passing condition, waited out
// like a failed request, made through the file-call seam under both stream kinds.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "support/transfer_fixture.h"
#include "transfer/file_calls.h"

namespace {

using dz::DownloadStatus;
using dz::test::pattern_bytes;
using dz::test::Reply;

using DescriptorShortage = dz::test::TransferTest;

// How many more opens of an existing target find no free descriptor before the real call runs.
std::atomic<int> g_short_opens{0};

int short_of_descriptors(const char* path, int flags) {
  if (g_short_opens.fetch_sub(1) > 0) {
    errno = EMFILE;
    return -1;
  }
  return ::open(path, flags);
}

TEST_F(DescriptorShortage, OpensThatFindNoFreeDescriptorAreTriedAgain) {
  struct Case {
    const char* name;
    std::uint64_t chunks;
    int short_opens;
    DownloadStatus status;
    std::string error;  // a chunk's text after "Chunk #<n>", the single stream's as a whole
  };
  const Case cases[] = {
      {"chunks, for a while", 4, 3, DownloadStatus::Completed, ""},
      {"single stream, for a while", 1, 3, DownloadStatus::Completed, ""},
      {"chunks, for good", 4, 1'000'000, DownloadStatus::Failed,
       " cannot open file: Too many open files"},
      {"single stream, for good", 1, 1'000'000, DownloadStatus::Failed,
       "Cannot open file: Too many open files"},
  };
  constexpr std::uint64_t kSize = 200'000;
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = "/f" + std::to_string(n++);
    server_.serve(path, Reply{.pattern_size = kSize});
    std::filesystem::remove(target());
    prepare(path, kSize, c.chunks);
    g_short_opens = c.short_opens;
    {
      const dz::ScopedFileCalls fakes(nullptr, nullptr, nullptr, &short_of_descriptors);
      run();
    }
    const auto d = current();
    EXPECT_EQ(d.status, c.status) << c.name << ": " << d.error_message.value_or("");
    if (c.status == DownloadStatus::Completed) {
      EXPECT_TRUE(file() == pattern_bytes(0, kSize)) << c.name;
    } else if (c.chunks > 1) {
      const std::string error = d.error_message.value_or("");
      EXPECT_TRUE(error.starts_with("Chunk #") && error.ends_with(c.error))
          << c.name << ": " << error;
      EXPECT_TRUE(server_.requests(path).empty()) << c.name;
    } else {
      EXPECT_EQ(d.error_message.value_or(""), c.error) << c.name;
      EXPECT_TRUE(server_.requests(path).empty()) << c.name;
    }
  }
}

}  // namespace
