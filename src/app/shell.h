// The tray application's behaviour: the set-up step that brings the window up, starts the queue
// and builds the tray; the window-event handler that keeps the process alive when the window is
// closed; and the tray's menu and icon handlers. All of them run on the UI thread and return
// quickly: download work goes through ShellActions, which only start tasks.
#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "host/host.h"

namespace dz {

// What the shell asks of the downloads. run() binds these to the manager.
struct ShellActions {
  std::function<void()> start_scheduler_and_queue_loop;  // once; the loop runs until exit
  std::function<void()> pause_all;                       // starts the work, doesn't wait
  std::function<void()> resume_all;                      // starts the work, doesn't wait
};

inline constexpr std::string_view kTrayTooltip =
    "DiroZadorira - Multi-Segmented 3D Download Manager";

struct TrayItemText {
  std::string_view id;
  std::string_view text;
};
inline constexpr std::array<TrayItemText, 4> kTrayMenu{{
    {"show", "Show DiroZadorira"},
    {"pause_all", "Pause All Downloads"},
    {"resume_all", "Resume All Downloads"},
    {"quit", "Quit DiroZadorira"},
}};

// Maximizes, shows and focuses the main window, starts the scheduler-and-queue loop, then builds
// the tray. Fails with the tray's error (the loop has been started by then).
Status run_setup_step(Host& host, const ShellActions& actions);

// A close request hides the window (the tray brings it back). With nothing on the desktop to show
// the tray, nothing could bring a hidden window back or quit the program, so the close quits it
// as the tray's quit item does.
WindowEventResponse handle_window_event(Host& host, Window& window, WindowEvent event);

void handle_tray_menu_item(Host& host, const ShellActions& actions, std::string_view item_id);
void handle_tray_icon_event(Host& host, const TrayIconEvent& event);

// Ends the program with exit code 0: the tray's quit item, and a close without a tray. Every
// change of a download was saved when it happened; running ones are paused at the next start.
void quit_program(Host& host);

// Shows, un-minimizes and focuses the main window, if there is one.
void show_main_window(Host& host);

}  // namespace dz
