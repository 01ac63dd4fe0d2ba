// The shipped program run as a user would: its window seen through the X server, its tray icon
// through a stand-in StatusNotifier watcher on the session bus, its exit code and panic report.
// Nothing in the program knows it is being tested.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_bus_service.h"
#include "models/download_item.h"
#include "support/fixture_server.h"
#include "support/sandbox.h"

// Last: Xlib's macros (None, Bool, Status...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace dz {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "DiroZadorira - Multi-Segmented 3D Download Manager";

// Polls `done` until it holds or `timeout` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program as a child process with its own home and XDG folders in a sandbox.
class Program {
 public:
  Program(const std::filesystem::path& home, bool with_display) : home_(home) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const auto eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env["HOME"] = home.string();
    env["XDG_DATA_HOME"] = (home / "data").string();
    env["XDG_STATE_HOME"] = (home / "state").string();
    env["XDG_CACHE_HOME"] = (home / "cache").string();
    env["XDG_CONFIG_HOME"] = (home / "config").string();
    env.erase("XDG_RUNTIME_DIR");
    if (!with_display) {
      env.erase("DISPLAY");
      env.erase("WAYLAND_DISPLAY");
    }
    std::vector<std::string> entries;
    for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : entries) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::filesystem::create_directories(home);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (home / "stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (home / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
    char* argv[] = {const_cast<char*>(DZ_PROGRAM), nullptr};
    const int rc = posix_spawn(&pid_, DZ_PROGRAM, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot start " << DZ_PROGRAM;
  }

  ~Program() {
    if (running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool running() {
    if (exit_code_ || pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return false;
    }
    return true;
  }

  std::optional<int> exit_code(std::chrono::milliseconds timeout) {
    eventually([this] { return !running(); }, timeout);
    return exit_code_;
  }

  std::string stderr_text() const { return read_file(home_ / "stderr.txt"); }

 private:
  std::filesystem::path home_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

// What the X server knows about the program's windows. Listens on the root window from the
// start, so requests to the (absent) window manager are seen too.
class XObserver {
 public:
  XObserver() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    // Windows come and go while we look at them; a request about a gone one is not a failure.
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~XObserver() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  // How many top-level windows with this title and a minimum size there are.
  int count_main_windows(const std::string& title) {
    ::Window root_return, parent;
    ::Window* children = nullptr;
    unsigned count = 0;
    int found = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children,
                    &count)) {
      return 0;
    }
    for (unsigned i = 0; i < count; ++i) {
      if (this->title(children[i]) == title && min_size(children[i]).first > 0) ++found;
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // The top-level window with this title and a minimum size (the tray's fallback icon window
  // has the title too, but no size limits).
  ::Window find_main_window(const std::string& title) {
    ::Window root_return, parent;
    ::Window* children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children,
                    &count)) {
      return 0;
    }
    for (unsigned i = 0; i < count && found == 0; ++i) {
      if (this->title(children[i]) == title && min_size(children[i]).first > 0) {
        found = children[i];
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  std::string title(::Window w) {
    std::string text;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, w, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"),
                           &type, &format, &items, &after, &data) == Success &&
        data != nullptr) {
      text.assign(reinterpret_cast<char*>(data), items);
      XFree(data);
    }
    return text;
  }

  std::string wm_class(::Window w) {
    XClassHint hint{};
    if (!XGetClassHint(display_, w, &hint)) return {};
    std::string name = hint.res_name != nullptr ? hint.res_name : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return name;
  }

  std::pair<int, int> min_size(::Window w) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(display_, w, &hints, &supplied) || !(hints.flags & PMinSize)) {
      return {0, 0};
    }
    return {hints.min_width, hints.min_height};
  }

  // The sizes of the window's icons, in the order the window lists them.
  std::vector<int> icon_sizes(::Window w) {
    std::vector<int> sizes;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, w, atom("_NET_WM_ICON"), 0, 1 << 20, False, XA_CARDINAL, &type,
                           &format, &items, &after, &data) != Success ||
        data == nullptr) {
      return sizes;
    }
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i + 2 <= items;) {
      const unsigned long width = longs[i], height = longs[i + 1];
      sizes.push_back(static_cast<int>(width));
      i += 2 + width * height;
    }
    XFree(data);
    return sizes;
  }

  bool viewable(::Window w) {
    XWindowAttributes attrs{};
    return XGetWindowAttributes(display_, w, &attrs) && attrs.map_state == IsViewable;
  }

  struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };

  // The window's rectangle on the screen.
  Box box(::Window w) {
    XWindowAttributes attrs{};
    Box b;
    ::Window child;
    if (XGetWindowAttributes(display_, w, &attrs) &&
        XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &b.x, &b.y, &child)) {
      b.width = attrs.width;
      b.height = attrs.height;
    }
    return b;
  }

  // What the screen shows in `b`, one 0xRRGGBB value per pixel.
  std::vector<unsigned long> pixels(const Box& b) {
    std::vector<unsigned long> out;
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), b.x, b.y, static_cast<unsigned>(b.width),
                  static_cast<unsigned>(b.height), AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    for (int y = 0; y < b.height; ++y) {
      for (int x = 0; x < b.width; ++x) out.push_back(XGetPixel(image, x, y) & 0xffffff);
    }
    XDestroyImage(image);
    return out;
  }

  // The Return key, pressed and released where the keyboard focus is.
  void press_return() {
    const KeyCode key = XKeysymToKeycode(display_, XK_Return);
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    XFlush(display_);
  }

  // Asks the window to close, as a window manager's close button does.
  void close(::Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom("WM_PROTOCOLS");
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XFlush(display_);
  }

  // Requests the program sent to the window manager for `w` so far.
  bool asked_to_maximize(::Window w) {
    pump();
    return maximize_asked_.count(w) > 0;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  void pump() {
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type != ClientMessage) continue;
      const auto& m = e.xclient;
      if (m.message_type == atom("_NET_WM_STATE") &&
          (static_cast<Atom>(m.data.l[1]) == atom("_NET_WM_STATE_MAXIMIZED_VERT") ||
           static_cast<Atom>(m.data.l[2]) == atom("_NET_WM_STATE_MAXIMIZED_HORZ"))) {
        maximize_asked_[m.window] = true;
      }
    }
  }

  Display* display_;
  std::map<::Window, bool> maximize_asked_;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x_.ok()) << "these tests need a display"; }

  std::filesystem::path home() const { return sandbox_ / "home"; }
  std::filesystem::path state_file() const {
    return home() / "data/DiroZadorira/downloads_state.json";
  }

  // A list with one Queued two-chunk download of `url`, as an earlier run left it.
  void write_queued_download(const std::string& url, std::uint64_t size) {
    DownloadItem item;
    item.id = "5b0c6a44-2f0e-4a3e-9f2d-7c1a0e9d3b21";
    item.url = url;
    item.filename = "file.bin";
    item.save_path = (home() / "downloads/file.bin").string();
    item.total_bytes = size;
    item.status = DownloadStatus::Queued;
    item.chunks_count = 2;
    item.supports_ranges = true;
    item.chunks = {{0, 0, size / 2 - 1, 0, 0.0, ChunkStatus::Pending},
                   {1, size / 2, size - 1, size / 2, 0.0, ChunkStatus::Pending}};
    item.created_at = 1;
    std::filesystem::create_directories(home() / "downloads");
    std::filesystem::create_directories(state_file().parent_path());
    std::ofstream(state_file()) << state_file_text({item});
  }

  // The status of the one download in the state file, as the program last saved it.
  std::optional<DownloadStatus> saved_status() {
    const auto items = read_state_file(read_file(state_file()));
    if (!items || items->size() != 1) return std::nullopt;
    return (*items)[0].status;
  }

  // Waits for the program's main window and answers it.
  ::Window main_window() {
    ::Window w = 0;
    eventually([&] { return (w = x_.find_main_window(kTitle)) != 0; });
    return w;
  }

  test::Sandbox sandbox_;
  XObserver x_;
};

TEST_F(ProgramTest, StartsWithItsTitledMaximizedWindowAndTrayMenuThenQuitsWithZero) {
  test::FakeTrayWatcher tray;
  ASSERT_TRUE(tray.owns_name());
  Program program(home(), true);

  const ::Window w = main_window();
  ASSERT_NE(w, 0u) << "no window titled " << kTitle;
  EXPECT_TRUE(eventually([&] { return x_.viewable(w); }));
  EXPECT_EQ(x_.min_size(w), std::make_pair(980, 650));
  EXPECT_EQ(x_.wm_class(w), "dirozadorira");
  EXPECT_EQ(x_.icon_sizes(w), (std::vector<int>{16, 24, 32, 48, 64, 128}));
  EXPECT_TRUE(eventually([&] { return x_.asked_to_maximize(w); }));

  ASSERT_TRUE(eventually([&] { return tray.item().has_value(); })) << "no tray item registered";
  EXPECT_EQ(tray.item_string("Title"), kTitle);
  std::vector<std::string> labels;
  for (const auto& item : tray.menu()) {
    EXPECT_TRUE(item.enabled && item.visible) << item.label;
    labels.push_back(item.label);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Show DiroZadorira", "Pause All Downloads",
                                              "Resume All Downloads", "Quit DiroZadorira"}));

  tray.click("Quit DiroZadorira");
  EXPECT_EQ(program.exit_code(10s), 0);
}

TEST_F(ProgramTest, CloseHidesTheWindowAndShowBringsItBack) {
  test::FakeTrayWatcher tray;
  Program program(home(), true);
  const ::Window w = main_window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(eventually([&] { return tray.item().has_value(); }));
  ASSERT_TRUE(eventually([&] { return x_.viewable(w); }));

  x_.close(w);
  EXPECT_TRUE(eventually([&] { return !x_.viewable(w); })) << "close should hide the window";
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(program.running()) << "closing the window must not end the program";

  tray.click("Show DiroZadorira");
  EXPECT_TRUE(eventually([&] { return x_.viewable(w); })) << "show should bring it back";
  EXPECT_EQ(x_.find_main_window(kTitle), w) << "the same window, not a new one";

  tray.click("Quit DiroZadorira");
  EXPECT_EQ(program.exit_code(10s), 0);
}

TEST_F(ProgramTest, WithoutATrayHostCloseQuitsAsTheTraysQuitDoes) {
  test::FixtureServer server;
  server.serve("/file.bin", {.pattern_size = 300000, .stall_after = 1000});
  write_queued_download(server.url("/file.bin"), 300000);
  Program program(home(), true);
  const ::Window w = main_window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(eventually([&] { return x_.viewable(w); }));
  ASSERT_TRUE(eventually([&] { return saved_status() == DownloadStatus::Downloading; }));

  x_.close(w);
  EXPECT_EQ(program.exit_code(10s), 0) << "without a tray, nothing else could quit the program";
  EXPECT_EQ(saved_status(), DownloadStatus::Downloading) << "the list is kept as last saved";
}

TEST_F(ProgramTest, ASecondStartOnTheSameFolderShowsTheFirstsWindowAndLeavesItsListAlone) {
  test::FixtureServer server;
  server.serve("/file.bin", {.pattern_size = 300000, .stall_after = 1000});
  write_queued_download(server.url("/file.bin"), 300000);
  test::FakeTrayWatcher tray;
  Program first(home(), true);
  const ::Window w = main_window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(eventually([&] { return tray.item().has_value(); }));
  ASSERT_TRUE(eventually([&] { return saved_status() == DownloadStatus::Downloading; }));
  x_.close(w);  // to the tray
  ASSERT_TRUE(eventually([&] { return !x_.viewable(w); }));
  const std::string list_before = read_file(state_file());

  Program second(home(), true);
  EXPECT_EQ(second.exit_code(30s), 0);
  EXPECT_TRUE(eventually([&] { return x_.viewable(w); })) << "the running window comes back";
  EXPECT_TRUE(first.running());
  EXPECT_EQ(x_.find_main_window(kTitle), w) << "no second window";
  EXPECT_EQ(read_file(state_file()), list_before);
  EXPECT_EQ(second.stderr_text(), "");

  tray.click("Quit DiroZadorira");
  EXPECT_EQ(first.exit_code(10s), 0);
  EXPECT_EQ(read_file(state_file()), list_before);
}

TEST_F(ProgramTest, StartsOnDifferentDataFoldersBothRun) {
  Program first(sandbox_ / "one", true);
  Program second(sandbox_ / "two", true);
  EXPECT_TRUE(eventually([&] { return x_.count_main_windows(kTitle) == 2; }))
      << x_.count_main_windows(kTitle) << " windows";
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(second.running());
}

TEST_F(ProgramTest, DownloadsAlreadyInTheListResumeTheirQueueAtStart) {
  test::FixtureServer server;
  server.serve("/file.bin", {.pattern_size = 300000});
  write_queued_download(server.url("/file.bin"), 300000);
  test::FakeTrayWatcher tray;
  Program program(home(), true);

  EXPECT_TRUE(eventually([&] { return saved_status() == DownloadStatus::Completed; }));
  EXPECT_EQ(read_file(home() / "downloads/file.bin"), test::pattern_bytes(0, 300000));
  ASSERT_TRUE(eventually([&] { return tray.item().has_value(); }));
  tray.click("Quit DiroZadorira");
  EXPECT_EQ(program.exit_code(10s), 0);
}

TEST_F(ProgramTest, TrayPausesAndResumesAllAndQuitsPromptlyWhileATransferRuns) {
  test::FixtureServer server;
  // Sends a little, then nothing for ever: the transfer stays running.
  server.serve("/file.bin", {.pattern_size = 300000, .stall_after = 1000});
  write_queued_download(server.url("/file.bin"), 300000);
  test::FakeTrayWatcher tray;
  Program program(home(), true);
  ASSERT_TRUE(eventually([&] { return tray.item().has_value(); }));
  ASSERT_TRUE(eventually([&] { return saved_status() == DownloadStatus::Downloading; }));

  tray.click("Pause All Downloads");
  EXPECT_TRUE(eventually([&] { return saved_status() == DownloadStatus::Paused; }));
  tray.click("Resume All Downloads");
  EXPECT_TRUE(eventually([&] { return saved_status() == DownloadStatus::Downloading; }));

  const auto asked = Clock::now();
  tray.click("Quit DiroZadorira");
  EXPECT_EQ(program.exit_code(10s), 0);
  EXPECT_LT(Clock::now() - asked, 3s) << "quit must not wait for running transfers";
}

// Runs the drag-source helper (another X client) to drag `payload` onto the screen point (x, y).
// `kind` is "--text" or "--file". Answers the helper's exit code (0: the drop was taken).
int drag_onto(const std::string& kind, const std::string& payload, int x, int y) {
  const std::string xs = std::to_string(x), ys = std::to_string(y);
  const char* argv[] = {DZ_DRAG_SOURCE, kind.c_str(), payload.c_str(),
                        xs.c_str(),     ys.c_str(),   nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, DZ_DRAG_SOURCE, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The share of pixels that differ between two captures of the same rectangle.
double changed_share(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
  if (a.empty() || a.size() != b.size()) return 0;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < a.size(); ++i) changed += a[i] != b[i] ? 1 : 0;
  return static_cast<double>(changed) / static_cast<double>(a.size());
}

// A point well inside the 3D panel, which fills the right-hand side of the window's main row.
std::pair<int, int> panel_point(const XObserver::Box& window) {
  return {window.x + window.width - 180, window.y + window.height / 2};
}

TEST_F(ProgramTest, DrawsTheChunkSceneOfARunningDownloadInItsWindow) {
  test::FixtureServer server;
  server.serve("/file.bin", {.pattern_size = 300000, .stall_after = 1000});
  write_queued_download(server.url("/file.bin"), 300000);
  Program program(home(), true);
  const ::Window w = main_window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(eventually([&] { return saved_status() == DownloadStatus::Downloading; }));

  // The scene turns and pulses: its part of the panel keeps changing, in many colours. (The
  // standby text that stands in without WebGL would neither move nor colour it.)
  const XObserver::Box window = x_.box(w);
  const auto [cx, cy] = panel_point(window);
  const XObserver::Box scene{cx - 120, cy - 120, 240, 240};
  double changed = 0;
  std::size_t colours = 0;
  EXPECT_TRUE(eventually(
      [&] {
        const auto before = x_.pixels(scene);
        std::this_thread::sleep_for(1s);
        const auto after = x_.pixels(scene);
        changed = changed_share(before, after);
        colours = std::set<unsigned long>(after.begin(), after.end()).size();
        return changed > 0.02 && colours > 100;
      },
      90s))
      << "changed " << changed << ", colours " << colours;
}

TEST_F(ProgramTest, ALinkOrListDroppedFromAnotherProgramOpensTheAddDialogWithIt) {
  test::FixtureServer server;
  server.serve("/from-text.bin", {.pattern_size = 20000});
  server.serve("/from-file.bin", {.pattern_size = 20000});
  const std::filesystem::path list = sandbox_ / "links.txt";
  std::ofstream(list, std::ios::binary)
      << "# mirrors\r\n\r\n  " << server.url("/from-file.bin") << "  \r\n"
      << server.url("/second.bin") << "\r\n";
  Program program(home(), true);
  const ::Window w = main_window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(eventually([&] { return x_.viewable(w); }));
  const auto [x, y] = panel_point(x_.box(w));

  const auto added = [&](const std::string& url) {
    const auto items = read_state_file(read_file(state_file()));
    return items && std::any_of(items->begin(), items->end(),
                                [&](const DownloadItem& item) { return item.url == url; });
  };
  struct Drop {
    std::string kind;
    std::string payload;
    std::string url;
  };
  const std::vector<Drop> drops = {
      {"--text", "ftp://not.this/\n\n" + server.url("/from-text.bin") + "\nhttp://not.this/either",
       server.url("/from-text.bin")},
      {"--file", list.string(), server.url("/from-file.bin")},
  };
  for (const Drop& drop : drops) {
    SCOPED_TRACE(drop.kind);
    // The page may still be loading at first; Return then finds no dialog and the next try
    // drops again. Return submits the add dialog, whose URL field has the focus.
    int last_drag = -1;
    const bool done = eventually(
        [&] {
          last_drag = drag_onto(drop.kind, drop.payload, x, y);
          std::this_thread::sleep_for(2s);
          x_.press_return();
          return eventually([&] { return added(drop.url); }, 8s);
        },
        120s);
    EXPECT_TRUE(done) << "no download of " << drop.url << " was added (last drag: " << last_drag
                      << ")";
  }
  EXPECT_TRUE(x_.viewable(w));
  EXPECT_TRUE(program.running());
}

TEST_F(ProgramTest, WithoutADisplayItExits101AndLeavesAPanicReport) {
  Program program(home(), false);
  EXPECT_EQ(program.exit_code(30s), 101);
  const std::string report = read_file(home() / "data/DiroZadorira/panic.log");
  EXPECT_EQ(report.rfind("PANIC DETAILS:\nerror while running DiroZadorira application: ", 0), 0u)
      << report;
  EXPECT_NE(report.find("\nLocation: Some(Location { file: \"src/app/run.cpp\", line: "),
            std::string::npos)
      << report;
  EXPECT_NE(program.stderr_text().find(report + "\n"), std::string::npos);
}

}  // namespace
}  // namespace dz
