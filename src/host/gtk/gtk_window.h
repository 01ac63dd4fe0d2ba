// The application window: a GTK top-level holding the web view, built from the WindowConfig, with
// the icon list. Close requests go to the shell's window-event handler. UI thread only.
#pragma once

#include <functional>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_compat.h"
#include "host/host.h"

namespace dz::gtk {

class MainWindow final : public Window {
 public:
  using EventHandler = std::function<WindowEventResponse(WindowEvent)>;

  MainWindow(const WindowConfig& config, const EmbeddedFileSet* icons, GtkWidget* content,
             EventHandler on_event);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void maximize() override;
  void show() override;
  void hide() override;
  void minimize() override;
  void unminimize() override;
  void focus() override;
  // The desktop's token for the start that asked for this window, so that focus() may take the
  // focus from the program the user was in.
  void set_startup_id(const char* id);

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept;

  GObjectPtr<GtkWindow> window_;
  EventHandler on_event_;
};

// The name the installed program's icons have in the desktop's icon theme.
inline constexpr const char* kAppIconName = "dirozadorira";

// Whether the desktop's icon theme holds the installed program's icon.
bool icon_theme_has_app_icon();

// The window icons, smallest first, as pixbufs the caller owns: from the desktop's icon theme, or
// from the embedded set (unreadable entries skipped).
GList* load_theme_icon_list();
GList* load_icon_list(const EmbeddedFileSet& icons);

}  // namespace dz::gtk
