/*
 * Tests the shell logic linking the host's window and tray to the download actions:
 * run_setup_step, handle_window_event, handle_tray_menu_item and handle_tray_icon_event. FakeHost
 * and FakeWindow record each request as text in a shared Journal, and the ShellActions callbacks
 * add entries too, so a single list shows the order across all of them. post_to_ui runs its task
 * immediately, so posted work is recorded before the handler returns. take() empties the journal
 * so each check sees only its own entries.
 */
#include "app/shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

// Records every request in one journal, so tests can check the order across window, tray, loop
// and exit.
struct Journal {
  std::vector<std::string> entries;
  void add(std::string entry) { entries.push_back(std::move(entry)); }
};

class FakeWindow final : public Window {
 public:
  explicit FakeWindow(Journal& journal) : journal_(journal) {}
  void maximize() override { journal_.add("maximize"); }
  void show() override { journal_.add("show"); }
  void hide() override { journal_.add("hide"); }
  void minimize() override { journal_.add("minimize"); }
  void unminimize() override { journal_.add("unminimize"); }
  void focus() override { journal_.add("focus"); }

 private:
  Journal& journal_;
};

class FakeHost final : public Host {
 public:
  explicit FakeHost(Journal& journal) : journal_(journal), window_(journal) {}

  Window* find_window(std::string_view label) override {
    // Only the label "main" finds the window, and only while has_window is set.
    return has_window && label == "main" ? &window_ : nullptr;
  }
  Status create_tray(const TrayConfig& config) override {
    journal_.add("tray");
    // A non-empty tray_error makes creation fail with that text, after the request is recorded and
    // without keeping the config.
    if (!tray_error.empty()) return Error{tray_error};
    // The stored config lets tests read the menu and call its callbacks.
    tray = config;
    return {};
  }
  bool tray_host_present() override { return tray_present; }
  void exit(int code) override { journal_.add("exit " + std::to_string(code)); }
  void post_to_ui(std::function<void()> task) override { task(); }
  Status open_file(const std::filesystem::path&) override { return {}; }
  Status open_folder(const std::filesystem::path&) override { return {}; }
  Status reveal_file(const std::filesystem::path&) override { return {}; }
  void select_folder(std::string, std::optional<std::filesystem::path>,
                     std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }

  bool has_window = true;
  bool tray_present = true;
  std::string tray_error;
  std::optional<TrayConfig> tray;

 private:
  Journal& journal_;
  FakeWindow window_;
};

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() : host_(journal_) {
    actions_.start_scheduler_and_queue_loop = [this] { journal_.add("start loop"); };
    actions_.pause_all = [this] { journal_.add("pause all"); };
    actions_.resume_all = [this] { journal_.add("resume all"); };
  }

  std::vector<std::string> take() { return std::exchange(journal_.entries, {}); }

  Journal journal_;
  FakeHost host_;
  ShellActions actions_;
};

using Entries = std::vector<std::string>;

TEST_F(ShellTest, SetUpBringsTheWindowUpThenStartsTheQueueThenBuildsTheTray) {
  ASSERT_TRUE(run_setup_step(host_, actions_));
  // The window is maximized, shown and focused first, then the queue loop starts, and the tray is
  // built last.
  EXPECT_EQ(take(), (Entries{"maximize", "show", "focus", "start loop", "tray"}));

  ASSERT_TRUE(host_.tray);
  EXPECT_EQ(host_.tray->tooltip, "DiroZadorira - Multi-Segmented 3D Download Manager");
  ASSERT_EQ(host_.tray->items.size(), 4u);
  const std::pair<std::string, std::string> expected[] = {
      {"show", "Show DiroZadorira"},
      {"pause_all", "Pause All Downloads"},
      {"resume_all", "Resume All Downloads"},
      {"quit", "Quit DiroZadorira"},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(host_.tray->items[i].id, expected[i].first);
    EXPECT_EQ(host_.tray->items[i].text, expected[i].second);
  }
}

TEST_F(ShellTest, AFailedTrayEndsTheSetUpWithTheQueueAlreadyStarted) {
  host_.tray_error = "no tray";
  // A tray failure is returned as the setup's error, but the loop has already started and is not
  // undone.
  const Status setup = run_setup_step(host_, actions_);
  ASSERT_FALSE(setup);
  EXPECT_EQ(setup.error(), "no tray");
  EXPECT_EQ(take(), (Entries{"maximize", "show", "focus", "start loop", "tray"}));
}

TEST_F(ShellTest, SetUpWithoutTheWindowStillBuildsTheTrayAndStartsTheQueue) {
  host_.has_window = false;
  ASSERT_TRUE(run_setup_step(host_, actions_));
  // Without the window, the window steps are skipped and the rest runs in the same order.
  EXPECT_EQ(take(), (Entries{"start loop", "tray"}));
}

TEST_F(ShellTest, CloseHidesWithATrayAndQuitsWithoutOne) {
  Window& window = *host_.find_window("main");
  // The tray host is asked at each close: it may go away or come back while the program runs.
  const std::pair<bool, Entries> cases[] = {
      {true, {"hide"}},
      {false, {"exit 0"}},
      {true, {"hide"}},
  };
  for (const auto& [tray_present, expected] : cases) {
    host_.tray_present = tray_present;
    // Closing is always refused. With a tray host present the window hides; without one the
    // program exits with 0.
    EXPECT_EQ(handle_window_event(host_, window, WindowEvent::CloseRequested),
              WindowEventResponse::Refuse);
    EXPECT_EQ(take(), expected) << "tray present: " << tray_present;
  }
}

TEST_F(ShellTest, TrayMenuItemsByExactId) {
  // Ids must match exactly: a different case, a trailing space, an empty id or an unknown id does
  // nothing. "show" shows, unminimizes and focuses the window.
  const std::pair<std::string_view, Entries> cases[] = {
      {"show", {"show", "unminimize", "focus"}},
      {"pause_all", {"pause all"}},
      {"resume_all", {"resume all"}},
      {"quit", {"exit 0"}},
      {"Show", {}},
      {"quit ", {}},
      {"", {}},
      {"open", {}},
  };
  for (const auto& [id, expected] : cases) {
    handle_tray_menu_item(host_, actions_, id);
    EXPECT_EQ(take(), expected) << id;
  }
}

TEST_F(ShellTest, TwoQuickPauseAllsStartTwoTasks) {
  // Repeated requests are not merged: each pause_all runs its action.
  handle_tray_menu_item(host_, actions_, "pause_all");
  handle_tray_menu_item(host_, actions_, "pause_all");
  EXPECT_EQ(take(), (Entries{"pause all", "pause all"}));
}

TEST_F(ShellTest, ShowWithoutTheWindowDoesNothing) {
  host_.has_window = false;
  handle_tray_menu_item(host_, actions_, "show");
  EXPECT_TRUE(take().empty());
}

TEST_F(ShellTest, OnlyAReleasedLeftClickOnTheIconShowsTheWindow) {
  using B = TrayIconEvent::Button;
  // Only a left button with the second field true, the released click, shows the window. Other
  // buttons and the press do nothing.
  const std::pair<TrayIconEvent, Entries> cases[] = {
      {{B::Left, true}, {"show", "unminimize", "focus"}},
      {{B::Left, false}, {}},
      {{B::Right, true}, {}},
      {{B::Middle, true}, {}},
  };
  for (const auto& [event, expected] : cases) {
    handle_tray_icon_event(host_, event);
    EXPECT_EQ(take(), expected);
  }
}

TEST_F(ShellTest, TheTrayCallsBackIntoTheHandlers) {
  ASSERT_TRUE(run_setup_step(host_, actions_));
  take();
  // The callbacks kept in the TrayConfig route to the same handlers tested above.
  host_.tray->on_item("resume_all");
  host_.tray->on_icon_event({TrayIconEvent::Button::Left, true});
  host_.tray->on_item("quit");
  EXPECT_EQ(take(), (Entries{"resume all", "show", "unminimize", "focus", "exit 0"}));
}

}  // namespace
}  // namespace dz
