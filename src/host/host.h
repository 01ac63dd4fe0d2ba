// The platform interface: the one application window, the tray icon, the desktop services the
// commands use, and the event loop that runs them. The shell (src/app) and the commands talk only
// to this interface; a back end per platform implements it (gtk/ for Linux), and NoWindowHost
// stands in where there is no display (the headless driver).
//
// Threads: the event loop runs on the thread that called run_host (the UI thread). Methods marked
// "UI thread" must be called there; the others may be called from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/command_handler.h"
#include "host/embedded_files.h"

namespace dz {

// Requests to a window. Each may be refused by the window system; callers don't learn of it.
// UI thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual void maximize() = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void focus() = 0;
};

enum class WindowEvent { CloseRequested };
enum class WindowEventResponse { Allow, Refuse };

struct TrayMenuItem {
  std::string id;
  std::string text;
};

// A click on the tray icon itself, for trays that report them.
struct TrayIconEvent {
  enum class Button { Left, Right, Middle } button = Button::Left;
  bool released = false;  // the button went up (a click), not down
};

struct TrayConfig {
  std::string tooltip;
  std::vector<TrayMenuItem> items;  // in menu order, all enabled, no accelerators
  std::function<void(const std::string& item_id)> on_item;  // UI thread
  std::function<void(const TrayIconEvent&)> on_icon_event;  // UI thread
};

class Host {
 public:
  virtual ~Host() = default;

  // The window with this label, or nullptr. UI thread.
  virtual Window* find_window(std::string_view label) = 0;

  // Shows the tray icon with its menu for the life of the process. UI thread.
  virtual Status create_tray(const TrayConfig& config) = 0;

  // Whether something on the desktop shows tray icons right now. When nothing does, a hidden
  // window could never be brought back. UI thread.
  virtual bool tray_host_present() = 0;

  // Ends the event loop; run_host then returns `code`. UI thread.
  virtual void exit(int code) = 0;

  // Runs `task` on the UI thread soon, in posting order.
  virtual void post_to_ui(std::function<void()> task) = 0;

  // Hands the page a notice for the user, once: held until the page has loaded, then kept by the
  // page's bridge until the page listens (bridge.js). `kind` names what happened; the page has
  // the words for it. Without a page it goes nowhere. Any thread.
  virtual void notify_page(std::string kind, std::string detail) {
    (void)kind;
    (void)detail;
  }

  // Desktop services for the commands. The errors are the system's descriptions (the commands
  // put them into their own texts). Blocking, on the calling thread: call them off the UI thread,
  // which they never wait for.
  // Opens the file with its default application.
  virtual Status open_file(const std::filesystem::path& file) = 0;
  // Shows the folder in the file manager.
  virtual Status open_folder(const std::filesystem::path& folder) = 0;
  // Shows the file's folder in the file manager with the file selected.
  virtual Status reveal_file(const std::filesystem::path& file) = 0;

  // Asks the user for a folder; `done` receives the chosen path (as UTF-8, unrepresentable
  // characters replaced by U+FFFD) or nothing when cancelled. Returns at once; `done` runs later
  // on the UI thread.
  virtual void select_folder(std::string title, std::optional<std::filesystem::path> initial,
                             std::function<void(std::optional<std::string>)> done) = 0;
};

struct WindowConfig {
  std::string label;
  std::string title;
  int width = 0;  // inner size, logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::string page;  // the embedded page it shows, "index.html"
};

struct HostOptions {
  WindowConfig window;
  std::string content_security_policy;  // sent with every HTML page
  const EmbeddedFileSet* assets = nullptr;
  const EmbeddedFileSet* icons = nullptr;  // "/16x16.png" ... "/256x256.png"; may be null
  std::filesystem::path web_data_dir;      // persistent web storage (local storage survives)
  std::filesystem::path web_cache_dir;
  CommandHandler* commands = nullptr;  // must outlive the event loop

  // Runs once on the UI thread when the event loop has started and the window exists.
  std::function<void(Host&)> on_started;
  // A second start of the program asked this one to come forward (request_activation). UI
  // thread. Unset: such requests are not taken.
  std::function<void(Host&)> on_activate;
  // Every window event, on the UI thread.
  std::function<WindowEventResponse(Host&, Window&, WindowEvent)> on_window_event;
};

// One running program per data folder: the running one takes activation requests (see
// HostOptions::on_activate) at an address that it records where a second start finds it (the
// data folder's lock file), and the second start hands over with request_activation.
//
// This process's address for activation requests (its unique name on the session bus), or
// nothing without a session bus. Call before run_host, from the thread that will call it.
std::optional<std::string> activation_address();
// Asks the program at `address` to show, un-minimize and focus its window. Fails when nothing
// takes the request there (yet). Blocking, at most about a second.
Status request_activation(const std::string& address);

// Creates the window and runs the event loop until Host::exit. Answers the exit code, or an error
// when the platform cannot start (for instance without a display). Call once, from the thread
// that becomes the UI thread.
Result<int> run_host(HostOptions options);

}  // namespace dz
