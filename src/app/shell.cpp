/*
 * Joins the main window and the tray to the download actions: run_setup_step brings the window up,
 * starts the queue loop and builds the tray, whose menu and icon callbacks lead back into the
 * handlers below. Those callbacks keep a pointer to the Host and their own copy of the
 * ShellActions, so the Host must outlive the tray.
 */
#include "app/shell.h"

#include "app/app_context.h"

namespace dz {

void show_main_window(Host& host) {
  if (Window* window = host.find_window(kMainWindowLabel)) {
    window->show();
    window->unminimize();
    window->focus();
  }
}

Status run_setup_step(Host& host, const ShellActions& actions) {
  if (Window* window = host.find_window(kMainWindowLabel)) {
    window->maximize();
    window->show();
    window->focus();
  }

  // Before the tray: a tray that cannot be built ends start-up, and the queue is running by then.
  if (actions.start_scheduler_and_queue_loop) actions.start_scheduler_and_queue_loop();

  TrayConfig tray;
  tray.tooltip = kTrayTooltip;
  for (const auto& item : kTrayMenu) {
    tray.items.push_back(TrayMenuItem{std::string(item.id), std::string(item.text)});
  }
  Host* h = &host;
  tray.on_item = [h, actions](const std::string& id) { handle_tray_menu_item(*h, actions, id); };
  tray.on_icon_event = [h](const TrayIconEvent& event) { handle_tray_icon_event(*h, event); };
  return host.create_tray(tray);
}

void quit_program(Host& host) {
  host.exit(0);
}

WindowEventResponse handle_window_event(Host& host, Window& window, WindowEvent event) {
  // Other events pass unchanged; a close is always refused, and the window is either hidden or the
  // host told to exit.
  if (event != WindowEvent::CloseRequested) return WindowEventResponse::Allow;
  // Asked now, not at start: a tray host may come or go while the program runs.
  if (host.tray_host_present()) {
    window.hide();
  } else {
    quit_program(host);
  }
  return WindowEventResponse::Refuse;
}

// Ids come from kTrayMenu; any other id does nothing, and an empty action is skipped rather than
// called.
void handle_tray_menu_item(Host& host, const ShellActions& actions, std::string_view item_id) {
  if (item_id == "show") {
    show_main_window(host);
  } else if (item_id == "pause_all") {
    if (actions.pause_all) actions.pause_all();
  } else if (item_id == "resume_all") {
    if (actions.resume_all) actions.resume_all();
  } else if (item_id == "quit") {
    quit_program(host);
  }
}

void handle_tray_icon_event(Host& host, const TrayIconEvent& event) {
  // Only releasing a left click opens the window; presses and other buttons are ignored.
  if (event.button == TrayIconEvent::Button::Left && event.released) show_main_window(host);
}

}  // namespace dz
