// The application window: a GTK top-level holding the web view, built from the WindowSpec, with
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

  MainWindow(const WindowSpec& config, const EmbeddedFileSet* icons, GtkWidget* content,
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

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept;

  GObjectPtr<GtkWindow> window_;
  EventHandler on_event_;
};

// The icons of the set as pixbufs (unreadable entries skipped), for window and tray.
GList* load_icon_list(const EmbeddedFileSet& icons);

}  // namespace dz::gtk
