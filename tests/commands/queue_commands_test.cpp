/*
 * Runs the queue commands through run_body against a ManagerSandbox holding four downloads: q
 * Queued, p Paused, c Completed and f Failed. Each test checks the answer text together with the
 * effect on the list order, the statuses and the saved state. The first test feeds arguments that
 * are missing, misnamed or of the wrong type, and expects an error naming the first bad key with
 * nothing changed. The second walks through accepted and refused calls in order, each step
 * depending on the state left by earlier ones.
 */
#include "commands/queue_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "command_runner.h"
#include "support/sandbox_views.h"

namespace {

using dz::DownloadStatus;
using dz::test::ids;
using dz::test::run_body;
using Ids = std::vector<std::string>;

class QueueCommands : public ::testing::Test {
 protected:
  QueueCommands() {
    // Commands reach the sandbox's manager through context_. The list order q, p, c, f is the
    // order the tests check.
    context_.manager = sandbox_.manager;
    sandbox_.set_list({sandbox_.item("q", DownloadStatus::Queued),
                       sandbox_.item("p", DownloadStatus::Paused),
                       sandbox_.item("c", DownloadStatus::Completed),
                       sandbox_.item("f", DownloadStatus::Failed)});
  }
  // The answer comes back as the value's JSON text, or as "error: " followed by the message.
  std::string run(dz::CommandBody body, std::string_view name, const std::string& args = "{}") {
    return run_body(body, context_, name, args);
  }

  dz::test::ManagerSandbox sandbox_;
  dz::CommandContext context_;
};

TEST_F(QueueCommands, ArgumentsAreReadInOrderByTheirExactKeys) {
  struct Case {
    dz::CommandBody body;
    const char* name;
    const char* args;
    const char* key;
  };
  // The reported key is the first bad one in reading order. For example, {"deleteFile":true}
  // reports id because id is read first. The snake_case delete_file counts as missing deleteFile.
  // 0, "yes", a fraction and a numeric string are all refused for their types.
  const Case cases[] = {
      {dz::commands::pause_download, "pause_download", R"({})", "id"},
      {dz::commands::resume_download, "resume_download", R"({"id":7})", "id"},
      {dz::commands::cancel_download, "cancel_download", R"({})", "id"},
      {dz::commands::cancel_download, "cancel_download", R"({"deleteFile":true})", "id"},
      {dz::commands::cancel_download, "cancel_download", R"({"id":"q","delete_file":true})",
       "deleteFile"},
      {dz::commands::cancel_download, "cancel_download", R"({"id":"q","deleteFile":"yes"})",
       "deleteFile"},
      {dz::commands::cancel_all, "cancel_all", R"({})", "deleteFiles"},
      {dz::commands::cancel_all, "cancel_all", R"({"deleteFiles":0})", "deleteFiles"},
      {dz::commands::reorder_queue, "reorder_queue", R"({"direction":"up"})", "id"},
      {dz::commands::reorder_queue, "reorder_queue", R"({"id":"q"})", "direction"},
      {dz::commands::schedule_download, "schedule_download", R"({"epochMillis":1})", "id"},
      {dz::commands::schedule_download, "schedule_download",
       R"({"id":"q","epochMillis":99999999999999.5})", "epochMillis"},
      {dz::commands::schedule_download, "schedule_download",
       R"({"id":"q","epochMillis":"99999999999999"})", "epochMillis"},
  };
  for (const auto& c : cases) {
    const std::string answer = run(c.body, c.name, c.args);
    EXPECT_TRUE(answer.starts_with("error: invalid args `" + std::string(c.key) +
                                   "` for command `" + c.name + "`: "))
        << c.name << " " << c.args << " -> " << answer;
  }
  // None of the refused calls changed the order, a status or the saved state.
  EXPECT_EQ(ids(*sandbox_.manager), (Ids{"q", "p", "c", "f"}));
  EXPECT_EQ(sandbox_.status("q"), DownloadStatus::Queued);
  EXPECT_FALSE(sandbox_.state_saved());
}

TEST_F(QueueCommands, AnswersAndEffects) {
  EXPECT_EQ(run(dz::commands::pause_download, "pause_download", R"({"id":"q"})"), "true");
  // A second pause of the same download answers false.
  EXPECT_EQ(run(dz::commands::pause_download, "pause_download", R"({"id":"q"})"), "false");
  EXPECT_EQ(sandbox_.status("q"), DownloadStatus::Paused);
  // A Failed download resumes to Queued, while a Completed one is refused with false.
  EXPECT_EQ(run(dz::commands::resume_download, "resume_download", R"({"id":"f"})"), "true");
  EXPECT_EQ(run(dz::commands::resume_download, "resume_download", R"({"id":"c"})"), "false");
  EXPECT_EQ(sandbox_.status("f"), DownloadStatus::Queued);
  // "UP" is accepted, and p moves ahead of q.
  EXPECT_EQ(run(dz::commands::reorder_queue, "reorder_queue", R"({"id":"p","direction":"UP"})"),
            "true");
  EXPECT_EQ(ids(*sandbox_.manager), (Ids{"p", "q", "c", "f"}));
  // Refused with false rather than an error.
  EXPECT_EQ(run(dz::commands::reorder_queue, "reorder_queue", R"({"id":"c","direction":"up"})"),
            "false");
  // "[]" as arguments is accepted.
  EXPECT_EQ(run(dz::commands::pause_all, "pause_all", "[]"), "true");
  EXPECT_EQ(sandbox_.status("f"), DownloadStatus::Paused);
  EXPECT_EQ(run(dz::commands::resume_all, "resume_all"), "true");
  EXPECT_EQ(sandbox_.status("q"), DownloadStatus::Queued);
  // 99999999999999 ms since the epoch lies far ahead, so the Completed c becomes Scheduled.
  EXPECT_EQ(run(dz::commands::schedule_download, "schedule_download",
                R"({"id":"c","epochMillis":99999999999999})"),
            "true");
  EXPECT_EQ(sandbox_.status("c"), DownloadStatus::Scheduled);
  EXPECT_EQ(run(dz::commands::schedule_download, "schedule_download",
                R"({"id":"zz","epochMillis":99999999999999})"),
            "false");
  // 0 ms since the epoch is in the past and gives an error instead of false.
  EXPECT_EQ(
      run(dz::commands::schedule_download, "schedule_download", R"({"id":"q","epochMillis":0})"),
      "error: Scheduled time must be in the future");
  // c is now Scheduled, so it stays in the list.
  EXPECT_EQ(run(dz::commands::clear_completed, "clear_completed"), "true");
  // An unknown id still answers true.
  EXPECT_EQ(run(dz::commands::cancel_download, "cancel_download",
                R"({"id":"nobody","deleteFile":false})"),
            "true");
  EXPECT_EQ(
      run(dz::commands::cancel_download, "cancel_download", R"({"id":"q","deleteFile":false})"),
      "true");
  EXPECT_EQ(ids(*sandbox_.manager), (Ids{"p", "c", "f"}));
  // After cancel_all both the list and the saved state are empty.
  EXPECT_EQ(run(dz::commands::cancel_all, "cancel_all", R"({"deleteFiles":false})"), "true");
  EXPECT_TRUE(sandbox_.manager->downloads().empty());
  EXPECT_TRUE(sandbox_.saved().empty());
}

}  // namespace
