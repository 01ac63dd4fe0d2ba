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

#include "child_processes.h"
#include "fake_bus_service.h"
#include "models/download_item.h"
#include "store/state_file_text.h"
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
    // A process group of its own, which its WebKit processes join, so they can all be ended.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    test::adopt_orphans();
    char* argv[] = {const_cast<char*>(DZ_PROGRAM), nullptr};
    const int rc = posix_spawn(&pid_, DZ_PROGRAM, &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot start " << DZ_PROGRAM;
  }

  // Ends the program and its WebKit processes, which write into its home for a moment after it
  // is gone, so that the sandbox is removed for good.
  ~Program() {
    if (pid_ > 0) test::end_process_group(pid_);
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

  // The top-level window with this title and a minimum size (the main window has size limits,
  // the program's other windows have none).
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

  // Whether the keyboard focus is in `w` (on it or on one of its children).
  bool has_focus(::Window w) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    const ::Window root = DefaultRootWindow(display_);
    while (focus != 0 && focus != PointerRoot && focus != root) {
      if (focus == w) return true;
      ::Window root_return, parent;
      ::Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, focus, &root_return, &parent, &children, &count)) return false;
      if (children != nullptr) XFree(children);
      focus = parent;
    }
    return false;
  }

  // The rectangle of a pop-up menu on the screen, if one is open.
  std::optional<Box> popup_menu() {
    ::Window root_return, parent;
    ::Window* children = nullptr;
    unsigned count = 0;
    std::optional<Box> found;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children,
                    &count)) {
      return found;
    }
    for (unsigned i = 0; i < count && !found; ++i) {
      if (viewable(children[i]) &&
          window_type(children[i]) == atom("_NET_WM_WINDOW_TYPE_POPUP_MENU")) {
        found = box(children[i]);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // The first button, pressed and released at (x, y) on the screen.
  void click_at(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
  }

  // The Return key, pressed and released where the keyboard focus is.
  void press_return() { press_key(XK_Return); }

  // A key, pressed and released where the keyboard focus is, with Shift held if asked.
  void press_key(KeySym symbol, bool shift = false) {
    const KeyCode shift_key = XKeysymToKeycode(display_, XK_Shift_L);
    const KeyCode key = XKeysymToKeycode(display_, symbol);
    if (shift) XTestFakeKeyEvent(display_, shift_key, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display_, shift_key, False, CurrentTime);
    XFlush(display_);
  }

  // Whether some program holds the clipboard.
  bool clipboard_owned() { return XGetSelectionOwner(display_, atom("CLIPBOARD")) != 0; }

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

  Atom window_type(::Window w) {
    Atom type = 0, found = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, w, atom("_NET_WM_WINDOW_TYPE"), 0, 1, False, XA_ATOM, &type,
                           &format, &items, &after, &data) == Success &&
        data != nullptr) {
      if (items > 0) found = *reinterpret_cast<Atom*>(data);
      XFree(data);
    }
    return found;
  }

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

  // The one download in the state file, as the program last saved it.
  std::optional<DownloadItem> saved_item() {
    const auto items = read_state_file(read_file(state_file()));
    if (!items || items->size() != 1) return std::nullopt;
    return (*items)[0];
  }
  std::optional<DownloadStatus> saved_status() {
    const auto item = saved_item();
    if (!item) return std::nullopt;
    return item->status;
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
  EXPECT_EQ(tray.item_string("Status"), "Active");
  if (GVariant* tooltip = tray.item_property("ToolTip")) {
    const gchar* text = nullptr;
    g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &text, nullptr);
    EXPECT_STREQ(text, kTitle);
    g_variant_unref(tooltip);
  } else {
    ADD_FAILURE() << "no tooltip";
  }
  // A left click must reach the program, not open the menu.
  if (GVariant* is_menu = tray.item_property("ItemIsMenu")) {
    EXPECT_FALSE(g_variant_get_boolean(is_menu));
    g_variant_unref(is_menu);
  }
  // The window's icons, as pixmaps, so the icon shows without an installed icon theme.
  std::vector<int> pixmap_sizes;
  if (GVariant* pixmaps = tray.item_property("IconPixmap")) {
    for (gsize i = 0; i < g_variant_n_children(pixmaps); ++i) {
      gint width = 0, height = 0;
      GVariant* bytes = nullptr;
      g_variant_get_child(pixmaps, i, "(ii@ay)", &width, &height, &bytes);
      EXPECT_EQ(g_variant_n_children(bytes), static_cast<gsize>(width) * height * 4);
      g_variant_unref(bytes);
      pixmap_sizes.push_back(width);
    }
    g_variant_unref(pixmaps);
  }
  EXPECT_EQ(pixmap_sizes, (std::vector<int>{16, 24, 32, 48, 64, 128}));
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
  EXPECT_TRUE(program.running()) << "closing the window must not end the program";

  // A program that ended after hiding its window would not answer the tray.
  tray.click("Show DiroZadorira");
  EXPECT_TRUE(eventually([&] { return x_.viewable(w); })) << "show should bring it back";
  EXPECT_TRUE(program.running());
  EXPECT_EQ(x_.find_main_window(kTitle), w) << "the same window, not a new one";

  tray.click("Quit DiroZadorira");
  EXPECT_EQ(program.exit_code(10s), 0);
}

TEST_F(ProgramTest, ALeftClickOnTheTrayIconBringsTheClosedWindowBackFocused) {
  test::FakeTrayWatcher tray;
  Program program(home(), true);
  const ::Window w = main_window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(eventually([&] { return tray.item().has_value(); }));
  ASSERT_TRUE(eventually([&] { return x_.viewable(w); }));

  x_.close(w);
  ASSERT_TRUE(eventually([&] { return !x_.viewable(w); })) << "close should hide the window";
  EXPECT_FALSE(x_.has_focus(w));

  tray.press("Activate", 10, 10);
  EXPECT_TRUE(eventually([&] { return x_.viewable(w); })) << "a left click should show it";
  EXPECT_TRUE(eventually([&] { return x_.has_focus(w); })) << "and give it the focus";
  EXPECT_EQ(x_.find_main_window(kTitle), w) << "the same window, not a new one";

  tray.click("Quit DiroZadorira");
  EXPECT_EQ(program.exit_code(10s), 0);
}

TEST_F(ProgramTest, ARightClickOpensTheTrayMenuWhoseShowBringsTheWindowBack) {
  test::FakeTrayWatcher tray;
  Program program(home(), true);
  const ::Window w = main_window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(eventually([&] { return tray.item().has_value(); }));
  ASSERT_TRUE(eventually([&] { return x_.viewable(w); }));
  x_.close(w);
  ASSERT_TRUE(eventually([&] { return !x_.viewable(w); }));

  // A tray that doesn't draw the menu itself asks the item to.
  tray.press("ContextMenu", 300, 200);
  std::optional<XObserver::Box> menu;
  ASSERT_TRUE(eventually([&] { return (menu = x_.popup_menu()).has_value(); }))
      << "a right click should open the menu";
  EXPECT_FALSE(x_.viewable(w)) << "a right click should not show the window";
  EXPECT_EQ(menu->x, 300);
  EXPECT_EQ(menu->y, 200);

  // Four items of equal height: the first is "Show DiroZadorira".
  x_.click_at(menu->x + menu->width / 2, menu->y + menu->height / 8);
  EXPECT_TRUE(eventually([&] { return x_.viewable(w); })) << "show should bring it back";
  EXPECT_TRUE(eventually([&] { return !x_.popup_menu(); })) << "the menu should close";

  tray.click("Quit DiroZadorira");
  EXPECT_EQ(program.exit_code(10s), 0);
}

// A call to the tray's menu that may fail: the error's text, or "" on success.
std::string call_menu(test::FakeTrayWatcher& tray, const char* method, GVariant* params,
                      GVariant** reply = nullptr) {
  GDBusConnection* bus = test::session_bus();
  GError* error = nullptr;
  GVariant* result = g_dbus_connection_call_sync(
      bus, tray.item()->first.c_str(), tray.item_string("Menu").c_str(), "com.canonical.dbusmenu",
      method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  std::string text = error != nullptr ? error->message : "";
  if (error != nullptr) g_error_free(error);
  if (reply != nullptr) {
    *reply = result;
  } else if (result != nullptr) {
    g_variant_unref(result);
  }
  return text;
}

TEST_F(ProgramTest, TheTrayMenuAnswersOnlyForItsItemsAndOnlyClicksChooseThem) {
  test::FakeTrayWatcher tray;
  Program program(home(), true);
  const ::Window w = main_window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(eventually([&] { return tray.item().has_value(); }));
  ASSERT_TRUE(eventually([&] { return x_.viewable(w); }));

  // The labels of the first and the last item, asked for together.
  GVariant* reply = nullptr;
  const char* label[] = {"label", nullptr};
  const gint32 ids[] = {4, 1};
  EXPECT_EQ(
      call_menu(tray, "GetGroupProperties",
                g_variant_new(
                    "(@ai^as)",
                    g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ids, 2, sizeof(gint32)), label),
                &reply),
      "");
  ASSERT_NE(reply, nullptr);
  gchar* printed = g_variant_print(reply, FALSE);
  EXPECT_STREQ(printed,
               "([(4, {'label': <'Quit DiroZadorira'>}), (1, {'label': <'Show DiroZadorira'>})],)");
  g_free(printed);
  g_variant_unref(reply);

  for (const gint32 id : {-1, 5, 99}) {
    EXPECT_NE(call_menu(tray, "Event",
                        g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u)),
              "")
        << id;
    EXPECT_NE(call_menu(tray, "GetLayout",
                        g_variant_new("(ii@as)", id, -1, g_variant_new_strv(nullptr, 0))),
              "")
        << id;
  }

  x_.close(w);
  ASSERT_TRUE(eventually([&] { return !x_.viewable(w); }));
  // Hovering over Quit ends nothing; the click on Show after it, answered in order, shows the
  // window of the program that is still running.
  EXPECT_EQ(
      call_menu(tray, "Event", g_variant_new("(isvu)", 4, "hovered", g_variant_new_int32(0), 0u)),
      "");
  EXPECT_EQ(
      call_menu(tray, "Event", g_variant_new("(isvu)", 1, "clicked", g_variant_new_int32(0), 0u)),
      "");
  EXPECT_TRUE(eventually([&] { return x_.viewable(w); }));
  EXPECT_TRUE(program.running());

  tray.click("Quit DiroZadorira");
  EXPECT_EQ(program.exit_code(10s), 0);
}

TEST_F(ProgramTest, ATrayThatStartsAfterTheProgramGetsItsIcon) {
  Program program(home(), true);
  const ::Window w = main_window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(eventually([&] { return x_.viewable(w); }));
  ASSERT_TRUE(eventually([] { return test::status_notifier_item_served(); }))
      << "the tray icon should be on the bus before any tray is";

  test::FakeTrayWatcher tray;
  ASSERT_TRUE(eventually([&] { return tray.item().has_value(); })) << "no tray item registered";
  std::vector<std::string> labels;
  for (const auto& item : tray.menu()) labels.push_back(item.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Show DiroZadorira", "Pause All Downloads",
                                              "Resume All Downloads", "Quit DiroZadorira"}));

  // Now a tray shows the icon: close hides the window, a left click brings it back.
  x_.close(w);
  EXPECT_TRUE(eventually([&] { return !x_.viewable(w); })) << "close should hide the window";
  tray.press("Activate");
  EXPECT_TRUE(eventually([&] { return x_.viewable(w); }));

  tray.click("Quit DiroZadorira");
  EXPECT_EQ(program.exit_code(10s), 0);
}

// Whether the tray's watcher name has an owner, as the bus itself answers it.
bool watcher_on_bus() {
  GVariant* reply = test::call_bus(
      "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"));
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned != FALSE;
}

TEST_F(ProgramTest, ATrayThatRestartsGetsTheIconAgainAndOneThatLeftHidesNothing) {
  std::optional<test::FakeTrayWatcher> tray;
  tray.emplace();
  Program program(home(), true);
  const ::Window w = main_window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(eventually([&] { return tray->item().has_value(); }));
  ASSERT_TRUE(eventually([&] { return x_.viewable(w); }));

  tray.reset();
  ASSERT_TRUE(eventually([] { return !watcher_on_bus(); }));
  tray.emplace();
  ASSERT_TRUE(eventually([&] { return tray->item().has_value(); })) << "not registered again";
  x_.close(w);
  EXPECT_TRUE(eventually([&] { return !x_.viewable(w); })) << "close should hide the window";
  tray->press("Activate");
  ASSERT_TRUE(eventually([&] { return x_.viewable(w); }));

  // Nothing shows the icon any more: a close must not hide the window where no one can reach it,
  // so it quits as the tray's Quit would.
  tray.reset();
  ASSERT_TRUE(eventually([] { return !watcher_on_bus(); }));
  x_.close(w);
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
  // The stalled run has saved all it will: its status and, with a later save, its file's identity.
  ASSERT_TRUE(eventually([&] {
    const auto item = saved_item();
    return item && item->status == DownloadStatus::Downloading && item->file_identity &&
           !item->file_identity->pending();
  }));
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

  // The stalled transfer would end by itself only at the transfer's read time-out (30 s without a
  // byte), so a quit that waited for it would not exit within 20 s.
  tray.click("Quit DiroZadorira");
  EXPECT_EQ(program.exit_code(20s), 0) << "quit must not wait for running transfers";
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

// The clipboard-owner helper (another X client) holding `text` on the clipboard until it is
// asked whether it was served, or until the end of the scope.
class ClipboardOwner {
 public:
  explicit ClipboardOwner(const std::string& text) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    const char* argv[] = {DZ_CLIPBOARD_OWNER, text.c_str(), nullptr};
    if (posix_spawn(&pid_, DZ_CLIPBOARD_OWNER, &actions, nullptr, const_cast<char**>(argv),
                    environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    input_ = fds[1];
  }
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;
  ~ClipboardOwner() { served(); }

  bool started() const { return pid_ > 0; }

  // Ends the helper (the end of its input does) and tells whether a program took the text.
  bool served() {
    if (input_ >= 0) close(input_);
    input_ = -1;
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      served_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      pid_ = -1;
    }
    return served_;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool served_ = false;
};

// The share of pixels that differ between two captures of the same rectangle.
double changed_share(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
  if (a.empty() || a.size() != b.size()) return 0;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < a.size(); ++i) changed += a[i] != b[i] ? 1 : 0;
  return static_cast<double>(changed) / static_cast<double>(a.size());
}

// The mean brightness (0 to 255) of a capture.
double brightness(const std::vector<unsigned long>& pixels) {
  if (pixels.empty()) return 0;
  double sum = 0;
  for (const unsigned long p : pixels) sum += ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff);
  return sum / 3 / static_cast<double>(pixels.size());
}

// A point well inside the 3D panel, which fills the right-hand side of the window's main row.
std::pair<int, int> panel_point(const XObserver::Box& window) {
  return {window.x + window.width - 180, window.y + window.height / 2};
}

// A patch of the sidebar: a dialog's backdrop darkens the whole window while it is open.
struct Backdrop {
  XObserver& x;
  XObserver::Box sidebar;
  double light = 0;  // the patch with no dialog open; 0 until the page drew it

  bool open() const { return brightness(x.pixels(sidebar)) < light / 2; }
  // Closed and faded out: a drop onto a fading backdrop is refused.
  bool gone() const { return brightness(x.pixels(sidebar)) > light * 0.9; }
};

// Waits for the page to draw its light sidebar in `window`.
Backdrop watch_backdrop(XObserver& x, const XObserver::Box& window) {
  Backdrop backdrop{x, {window.x + 24, window.y + window.height / 2, 120, 60}};
  (void)eventually([&] { return (backdrop.light = brightness(x.pixels(backdrop.sidebar))) > 96; });
  return backdrop;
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
  // Its first link comes after 5 MB of notes: the page must get the file whole.
  server.serve("/after-notes.bin", {.pattern_size = 20000});
  const std::filesystem::path long_list = sandbox_ / "long.txt";
  {
    std::ofstream out(long_list, std::ios::binary);
    const std::string note = "# " + std::string(98, 'n') + "\n";
    for (int i = 0; i < 50'000; ++i) out << note;
    out << server.url("/after-notes.bin") << "\n";
  }
  Program program(home(), true);
  const ::Window w = main_window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(eventually([&] { return x_.viewable(w); }));
  const XObserver::Box window = x_.box(w);
  const auto [x, y] = panel_point(window);
  const Backdrop backdrop = watch_backdrop(x_, window);
  ASSERT_GT(backdrop.light, 96) << "the page never drew its light sidebar";
  const auto dialog_open = [&] { return backdrop.open(); };
  const auto dialog_gone = [&] { return backdrop.gone(); };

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
      {"--file", long_list.string(), server.url("/after-notes.bin")},
  };
  for (const Drop& drop : drops) {
    SCOPED_TRACE(drop.kind);
    // The page may still be loading at first and refuse the drop; then the next try drops again.
    // Return submits the add dialog, whose URL field has the focus from the moment it opens.
    int last_drag = -1;
    ASSERT_TRUE(eventually(dialog_gone)) << "a dialog is still open";
    const bool done = eventually(
        [&] {
          last_drag = drag_onto(drop.kind, drop.payload, x, y);
          if (last_drag != 0 || !eventually(dialog_open)) return false;
          x_.press_return();
          return eventually([&] { return added(drop.url); });
        },
        120s);
    EXPECT_TRUE(done) << "no download of " << drop.url << " was added (last drag: " << last_drag
                      << ")";
  }
  EXPECT_TRUE(x_.viewable(w));
  EXPECT_TRUE(program.running());
}

TEST_F(ProgramTest, PasteFromClipboardTakesTheLinkAnotherProgramCopied) {
  test::FixtureServer server;
  server.serve("/dropped.bin", {.pattern_size = 20000});
  server.serve("/copied.bin", {.pattern_size = 20000});
  Program program(home(), true);
  const ::Window w = main_window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(eventually([&] { return x_.viewable(w); }));
  const XObserver::Box window = x_.box(w);
  const auto [x, y] = panel_point(window);
  const Backdrop backdrop = watch_backdrop(x_, window);
  ASSERT_GT(backdrop.light, 96) << "the page never drew its light sidebar";
  const auto dialog_open = [&] { return backdrop.open(); };

  // A dropped link opens the add dialog with its URL field focused and filled.
  const std::string dropped = server.url("/dropped.bin");
  ASSERT_TRUE(eventually(
      [&] { return drag_onto("--text", dropped, x, y) == 0 && eventually(dialog_open); }, 120s));
  // Emptied, so that a Return before the paste has landed is refused instead of adding the
  // dropped link: keys reach the page in the order they are pressed.
  x_.press_key(XK_End);
  x_.press_key(XK_Home, true);
  x_.press_key(XK_BackSpace);

  // Another program copies a link, and keeps the clipboard as a browser would; the dialog's paste
  // button (just before the URL field) takes it. Then back to the URL field.
  const std::string copied = server.url("/copied.bin");
  ClipboardOwner owner(copied);
  ASSERT_TRUE(owner.started());
  ASSERT_TRUE(eventually([&] { return x_.clipboard_owned(); }));
  x_.press_key(XK_Tab, true);
  x_.press_return();
  x_.press_key(XK_Tab);

  // The page puts the text it read into the field a moment later: until then the field is empty
  // and Return is refused, so Return is pressed again until the link is added. The dialog closes
  // on the add; a Return after that lands on the bare page, which takes no key but Escape.
  const auto has = [&](const std::string& url) {
    const auto items = read_state_file(read_file(state_file()));
    return items && std::any_of(items->begin(), items->end(),
                                [&](const DownloadItem& item) { return item.url == url; });
  };
  EXPECT_TRUE(eventually(
      [&] {
        if (has(copied)) return true;
        if (dialog_open()) x_.press_return();
        return false;
      },
      60s))
      << "the copied link was never added";
  EXPECT_TRUE(owner.served()) << "the page never read the clipboard";
  EXPECT_FALSE(has(dropped));
  const auto items = read_state_file(read_file(state_file()));
  ASSERT_TRUE(items);
  EXPECT_EQ(items->size(), 1u);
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
