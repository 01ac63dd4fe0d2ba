/*
 * Tests the logging pieces: the line layout from format_log_line and the path from
 * default_log_file_path. It also covers RotatingLogFile's size limit, file permissions and silent
 * failure, and the Logger, both directly and as the global sink set with install_log_sink.
 * RotatingLogFileTest puts its file two folders deep inside a test::Sandbox, so the file object
 * must create missing folders itself. read_file reads in binary so sizes compare byte for byte.
 */
#include "app/logging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "support/sandbox.h"

namespace dz {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LogLineTest, UtcStampTargetLevelThenMessage) {
  using namespace std::chrono;
  // 12 ms prints as ".012": milliseconds are zero-padded to three digits, and the stamp ends in Z
  // for UTC.
  const sys_time<milliseconds> when = sys_days{2024y / March / 5} + 7h + 8min + 9s + 12ms;
  EXPECT_EQ(format_log_line(when, "voderivevidi_zur::download_manager", LogLevel::Warn,
                            "Probe failed for http://127.0.0.1/x: timed out"),
            "[2024-03-05T07:08:09.012Z][voderivevidi_zur::download_manager][WARN] Probe failed "
            "for http://127.0.0.1/x: timed out\n");
  // A time before 1970 still prints as a calendar date. An empty message still leaves the space
  // after the level, before the newline.
  EXPECT_EQ(format_log_line(sys_days{1969y / December / 31} + 23h + 59min + 59s + 999ms, "t",
                            LogLevel::Error, ""),
            "[1969-12-31T23:59:59.999Z][t][ERROR] \n");
}

TEST(LogFilePath, IsTheProgramsFolderInTheLocalStateFolder) {
  EXPECT_EQ(default_log_file_path(std::filesystem::path("/s")),
            std::filesystem::path("/s/DiroZadorira/DiroZadorira.log"));
  // Without a local state folder there is no log path at all, not a relative one.
  EXPECT_EQ(default_log_file_path(std::nullopt), std::nullopt);
}

class RotatingLogFileTest : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return sandbox_ / "state/DiroZadorira/DiroZadorira.log"; }
  test::Sandbox sandbox_;
};

TEST_F(RotatingLogFileTest, ARecordThatWouldCrossTheLimitStartsANewFile) {
  struct Case {
    std::string_view name;
    std::size_t before;  // bytes already in the file
    std::size_t record;
    std::size_t after;  // file size once the record is written
  };
  // With a 40000-byte limit, a record is appended when before + record stays at or under the limit
  // (39000 + 1000 = 40000, kept). At 39000 + 1001 the file starts over holding only the 1001-byte
  // record. A record longer than the limit is still written whole: into an empty file, or after a
  // restart when 1 + 50000 would cross the limit.
  const Case cases[] = {
      {"fits below the limit", 39000, 999, 39999},
      {"fills the limit exactly", 39000, 1000, 40000},
      {"one byte over starts afresh", 39000, 1001, 1001},
      {"an empty file takes a record longer than the limit", 0, 50000, 50000},
      {"a non-empty file doesn't", 1, 50000, 50000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // Removing the folder gives each case a fresh object with no existing file to continue.
    std::filesystem::remove_all(sandbox_ / "state");
    RotatingLogFile file(path(), 40000);
    if (c.before > 0) file.write(std::string(c.before, 'o'));
    file.write(std::string(c.record, 'n'));
    const std::string content = read_file(path());
    EXPECT_EQ(content.size(), c.after);
    // A last byte of 'n' shows the record always lands, whether appended or written after a
    // restart.
    EXPECT_EQ(content.back(), 'n');
  }
}

TEST_F(RotatingLogFileTest, AnExistingFileIsContinuedAndCounted) {
  std::filesystem::create_directories(path().parent_path());
  // The existing 39990 bytes count toward the limit: adding 10 reaches exactly 40000 and is kept.
  // The next object reopens at 40000, so one more byte starts the file over and leaves only "x".
  std::ofstream(path()) << std::string(39990, 'o');
  {
    RotatingLogFile file(path(), 40000);
    file.write("0123456789");  // 40000 exactly: kept
  }
  EXPECT_EQ(read_file(path()).size(), 40000u);
  RotatingLogFile file(path(), 40000);
  file.write("x");
  EXPECT_EQ(read_file(path()), "x");
}

TEST_F(RotatingLogFileTest, NeverGrowsPastTheLimitWithOrdinaryRecords) {
  RotatingLogFile file(path(), 40000);
  // Each record is about 60 bytes, so 5000 of them cross the limit several times. The size is
  // checked after every write, not only at the end.
  for (int i = 0; i < 5000; ++i) {
    file.write("[2024-03-05T07:08:09.012Z][target][INFO] record number " + std::to_string(i) +
               "\n");
    ASSERT_LE(std::filesystem::file_size(path()), 40000u);
  }
}

TEST_F(RotatingLogFileTest, OnlyItsOwnerCanReadTheFile) {
  const auto mode = [&] {
    return std::filesystem::status(path()).permissions() & std::filesystem::perms::all;
  };
  constexpr auto kOwnerOnly =
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  // Under umask 022 a plainly created file would also be readable by group and others. Owner-only
  // mode must therefore come from the file code itself. The old umask is put back after both
  // blocks.
  const mode_t umask_before = ::umask(022);
  {
    SCOPED_TRACE("a new file");
    RotatingLogFile file(path(), 100);
    file.write("first\n");
    EXPECT_EQ(mode(), kOwnerOnly);
    // A 200-byte record over the 100-byte limit starts the file over, and the new file must be
    // owner-only too.
    SCOPED_TRACE("the file begun afresh at the limit");
    file.write(std::string(200, 'n'));
    EXPECT_EQ(read_file(path()).size(), 200u);
    EXPECT_EQ(mode(), kOwnerOnly);
  }
  {
    SCOPED_TRACE("a file an earlier version left readable by all");
    // An existing file that group and others can read is narrowed to owner-only once it is
    // reopened and written.
    std::filesystem::permissions(
        path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                    std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    RotatingLogFile file(path(), 40000);
    file.write("continued\n");
    EXPECT_EQ(mode(), kOwnerOnly);
  }
  ::umask(umask_before);
}

TEST_F(RotatingLogFileTest, AnUnwritableFolderIsIgnored) {
  // A regular file named "state" makes folder creation fail. write must not throw, and no log file
  // appears.
  std::ofstream(sandbox_ / "state") << "a file where the folder should be";
  RotatingLogFile file(path(), 40000);
  file.write("lost\n");
  EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST(LoggerTest, WritesInfoAndAboveToBothOutputsAndDropsDebug) {
  test::Sandbox sandbox;
  std::FILE* console = std::tmpfile();
  ASSERT_NE(console, nullptr);
  // Level Info, writing to both the file and a temporary file that stands in for the console.
  Logger logger(LogLevel::Info, sandbox / "DiroZadorira.log", console);
  logger.log(LogLevel::Error, "t", "e");
  logger.log(LogLevel::Warn, "t", "w");
  logger.log(LogLevel::Info, "t", "i");
  logger.log(LogLevel::Debug, "t", "d");
  logger.log(LogLevel::Trace, "t", "r");
  // Debug and Trace rank below Info, so they are filtered out before reaching either output.
  EXPECT_FALSE(logger.enabled(LogLevel::Debug));

  std::rewind(console);
  std::string printed;
  for (int c; (c = std::fgetc(console)) != EOF;) printed += static_cast<char>(c);
  std::fclose(console);
  const std::string logged = read_file(sandbox / "DiroZadorira.log");
  // Console and file receive identical bytes, timestamps included.
  EXPECT_EQ(printed, logged);
  for (const char* kept : {"[t][ERROR] e\n", "[t][WARN] w\n", "[t][INFO] i\n"}) {
    EXPECT_NE(logged.find(kept), std::string::npos) << kept;
  }
  EXPECT_EQ(logged.find("DEBUG"), std::string::npos);
  EXPECT_EQ(logged.find("TRACE"), std::string::npos);
}

TEST(LoggerTest, TheCoreLogReachesTheLoggerOnceInstalled) {
  test::Sandbox sandbox;
  // A null console sends records only to the file.
  install_log_sink(std::make_shared<Logger>(LogLevel::Info, sandbox / "app.log", nullptr));
  // The free log function forwards to the installed sink, which applies that Logger's level: the
  // Warn record is kept and the Debug one is dropped.
  log(LogLevel::Warn, kDownloadManagerLogTarget, "Probe failed for u: e");
  log(LogLevel::Debug, kDownloadManagerLogTarget, "dropped");
  // Clearing the sink stops later log calls from reaching this Logger and its sandbox file.
  set_log_sink(nullptr);
  const std::string logged = read_file(sandbox / "app.log");
  EXPECT_NE(logged.find("][voderivevidi_zur::download_manager][WARN] Probe failed for u: e\n"),
            std::string::npos)
      << logged;
  EXPECT_EQ(logged.find("dropped"), std::string::npos);
}

}  // namespace
}  // namespace dz
