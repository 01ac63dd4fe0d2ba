/*
 * Tests panic reporting. format_panic_text builds the report text; report_panic prints it to
 * standard error and replaces panic.log in a folder returned by a lookup set with
 * set_panic_folder_lookup. report_current_exception describes the exception in flight.
 * PanicReportTest points that lookup at its sandbox in the constructor and clears it in the
 * destructor, so reports land in the sandbox. The death tests run code in a child process under
 * EXPECT_EXIT, which checks the exit code and stderr and covers install_panic_handler,
 * report_task_panic and exit_process.
 */
#include "app/panic.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "base/task_panic.h"
#include "support/sandbox.h"

namespace dz {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PanicTextTest, MessageAndLocationInTheirNotation) {
  struct Case {
    std::string_view message;
    std::optional<PanicLocation> location;
    std::string_view text;
  };
  // The location uses a debug-style notation: the file name is quoted, with each backslash doubled
  // and each quote preceded by a backslash. No location prints None. The message is copied as is,
  // even when it is empty or spans lines.
  const Case cases[] = {
      {"unable to create thread with 8MiB stack: Resource temporarily unavailable",
       PanicLocation{"src/app/run.cpp", 42, 7},
       "PANIC DETAILS:\nunable to create thread with 8MiB stack: Resource temporarily "
       "unavailable\nLocation: Some(Location { file: \"src/app/run.cpp\", line: 42, col: 7 })\n"},
      {"boom", PanicLocation{R"(C:\src\"quoted"\main.rs)", 1, 1},
       "PANIC DETAILS:\nboom\nLocation: Some(Location { file: "
       R"("C:\\src\\\"quoted\"\\main.rs")"
       ", line: 1, col: 1 })\n"},
      {"Unknown panic payload", std::nullopt,
       "PANIC DETAILS:\nUnknown panic payload\nLocation: None\n"},
      {"", std::nullopt, "PANIC DETAILS:\n\nLocation: None\n"},
      {"two\nlines", std::nullopt, "PANIC DETAILS:\ntwo\nlines\nLocation: None\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_panic_text(c.message, c.location), c.text);
}

class PanicReportTest : public ::testing::Test {
 protected:
  PanicReportTest() {
    set_panic_folder_lookup([this] { return std::optional(sandbox_ / "data-home"); });
  }
  ~PanicReportTest() override { set_panic_folder_lookup(nullptr); }

  std::filesystem::path log_path() const { return sandbox_ / "data-home/DiroZadorira/panic.log"; }

  test::Sandbox sandbox_;
};

TEST_F(PanicReportTest, CreatesTheDataDirectoryAndKeepsOnlyTheLastReport) {
  testing::internal::CaptureStderr();
  report_panic("first", PanicLocation{"a.cpp", 1, 2});
  report_panic("second", std::nullopt);
  // stderr collects every report, each followed by one extra newline. The log is overwritten on
  // each report, so it holds only the last one, without that newline.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file(log_path()), "PANIC DETAILS:\nsecond\nLocation: None\n");
  EXPECT_EQ(err,
            "PANIC DETAILS:\nfirst\nLocation: Some(Location { file: \"a.cpp\", line: 1, col: 2 "
            "})\n\nPANIC DETAILS:\nsecond\nLocation: None\n\n");
}

TEST_F(PanicReportTest, WithoutADataFolderTheLogGoesToTheCurrentDirectory) {
  // When the lookup yields no folder, panic.log is written in the current directory. The working
  // directory is restored before the check.
  set_panic_folder_lookup([] { return std::optional<std::filesystem::path>(); });
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(sandbox_.path());
  testing::internal::CaptureStderr();
  report_panic("here", std::nullopt);
  testing::internal::GetCapturedStderr();
  std::filesystem::current_path(previous);
  EXPECT_EQ(read_file(sandbox_ / "panic.log"), "PANIC DETAILS:\nhere\nLocation: None\n");
}

TEST_F(PanicReportTest, UnwritableLogIsIgnored) {
  // A file where the folder should be: creating the folder and the log both fail.
  std::ofstream(sandbox_ / "data-home") << "in the way";
  testing::internal::CaptureStderr();
  // A failed log write does not stop the report on stderr.
  report_panic("still reported", std::nullopt);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("still reported"), std::string::npos);
}

TEST_F(PanicReportTest, PayloadsAreDescribedByTheirKind) {
  // Each value is thrown and reported from inside the catch block, where a current exception
  // exists. The returned log shows how that kind of payload is described.
  const auto reported = [this](auto thrown) {
    testing::internal::CaptureStderr();
    try {
      throw thrown;
    } catch (...) {
      report_current_exception();
    }
    testing::internal::GetCapturedStderr();
    return read_file(log_path());
  };
  EXPECT_EQ(reported(Panic("formatted 7", PanicLocation{"x.cpp", 3, 4})),
            "PANIC DETAILS:\nformatted 7\nLocation: Some(Location { file: \"x.cpp\", line: 3, "
            "col: 4 })\n");
  EXPECT_EQ(reported(std::runtime_error("owned")), "PANIC DETAILS:\nowned\nLocation: None\n");
  // A string literal is thrown as const char*. An int is not a recognized kind and becomes
  // "Unknown panic payload".
  EXPECT_EQ(reported("literal"), "PANIC DETAILS:\nliteral\nLocation: None\n");
  EXPECT_EQ(reported(std::string("text")), "PANIC DETAILS:\ntext\nLocation: None\n");
  EXPECT_EQ(reported(42), "PANIC DETAILS:\nUnknown panic payload\nLocation: None\n");
}

TEST_F(PanicReportTest, PanicCarriesItsCallSite) {
  // __LINE__ + 2 is the line of the panic call below. The location is taken where panic is called,
  // not inside it, and the file is expected as a path relative to the source root.
  const int line = __LINE__ + 2;
  try {
    panic("at the call site");
  } catch (const Panic& p) {
    ASSERT_TRUE(p.location());
    EXPECT_EQ(p.location()->file, "tests/app/panic_test.cpp");
    EXPECT_EQ(p.location()->line, static_cast<std::uint32_t>(line));
    EXPECT_GT(p.location()->column, 0u);
  }
}

TEST_F(PanicReportTest, ConcurrentReportsLeaveOneWholeReport) {
  // Two threads report 5000-byte messages at once. The log must equal one whole report, never a
  // mix of both. Over 20 rounds stderr must hold exactly 40 reports, each with its extra newline,
  // so none is lost or repeated.
  const std::string a(5000, 'a');
  const std::string b(5000, 'b');
  testing::internal::CaptureStderr();
  for (int round = 0; round < 20; ++round) {
    std::thread t1([&] { report_panic(a, std::nullopt); });
    std::thread t2([&] { report_panic(b, std::nullopt); });
    t1.join();
    t2.join();
    const std::string log = read_file(log_path());
    EXPECT_TRUE(log == format_panic_text(a, std::nullopt) ||
                log == format_panic_text(b, std::nullopt));
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.size(), 40 * (format_panic_text(a, std::nullopt).size() + 1));
}

using PanicDeathTest = PanicReportTest;

// Catching and then calling std::terminate mimics an uncaught exception. The installed handler
// must report it and exit with code 101. The log is read afterwards from the sandbox on disk,
// which the child process wrote.
TEST_F(PanicDeathTest, UncaughtExceptionOnTheMainThreadExitsWith101) {
  EXPECT_EXIT(
      {
        install_panic_handler([this] { return std::optional(sandbox_ / "data-home"); });
        // What the runtime does with an exception nobody catches.
        try {
          throw std::runtime_error("fatal");
        } catch (...) {
          std::terminate();
        }
      },
      testing::ExitedWithCode(101), "PANIC DETAILS:\nfatal\nLocation: None\n");
  EXPECT_EQ(read_file(log_path()), "PANIC DETAILS:\nfatal\nLocation: None\n");
}

TEST_F(PanicDeathTest, APanicInsideATaskIsReportedAndTheProgramGoesOn) {
  // report_task_panic reports without ending the program. The exit code 0 comes only from
  // exit_process after the thread joins.
  EXPECT_EXIT(
      {
        install_panic_handler([this] { return std::optional(sandbox_ / "data-home"); });
        // What a worker, stream or command thread does with an exception that ends its task.
        std::thread([] {
          try {
            throw std::runtime_error("in a task");
          } catch (...) {
            report_task_panic();
          }
        }).join();
        exit_process(0);
      },
      testing::ExitedWithCode(0), "PANIC DETAILS:\nin a task\nLocation: None\n");
  EXPECT_EQ(read_file(log_path()), "PANIC DETAILS:\nin a task\nLocation: None\n");
}

TEST_F(PanicDeathTest, ExitProcessEndsAtOnceWithTheCode) {
  // A detached thread that loops forever must not keep exit_process from ending the process at
  // once. The empty pattern accepts any stderr.
  EXPECT_EXIT(
      {
        std::thread busy([] {
          for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        busy.detach();
        exit_process(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace dz
