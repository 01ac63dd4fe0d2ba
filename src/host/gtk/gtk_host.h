// The Linux back end of Host: GTK 3 for the window and the event loop, WebKitGTK 4.1 for the page,
// GIO and the session bus for the tray (a StatusNotifier item) and the desktop services.
#pragma once

#include <memory>
#include <optional>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_compat.h"
#include "host/gtk/gtk_tray.h"
#include "host/gtk/gtk_web_view.h"
#include "host/gtk/gtk_window.h"
#include "host/host.h"

namespace dz::gtk {

class GtkHost final : public Host {
 public:
  // GTK must be initialized. The calling thread becomes the UI thread.
  explicit GtkHost(HostOptions options);
  ~GtkHost() override;

  // Builds the window, loads the page and runs the event loop until exit().
  int run();

  Window* find_window(std::string_view label) override;
  Status create_tray(const TrayConfig& config) override;
  bool tray_host_present() override;
  void exit(int code) override;
  void post_to_ui(std::function<void()> task) override;
  void notify_page(std::string kind, std::string detail) override;
  Status open_file(const std::filesystem::path& file) override;
  Status open_folder(const std::filesystem::path& folder) override;
  Status reveal_file(const std::filesystem::path& file) override;
  void select_folder(std::string title, std::optional<std::filesystem::path> initial,
                     std::function<void(std::optional<std::string>)> done) override;

 private:
  // Takes activation requests on the session bus (see request_activation in host.h).
  void serve_activation();
  void activate(GVariant* parameters);

  HostOptions options_;
  GObjectPtr<GDBusConnection> bus_;
  std::unique_ptr<AppWebView> web_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<Tray> tray_;
  std::optional<int> exit_code_;
  guint activation_id_ = 0;
};

// Queues `task` on the default main context (the UI thread's). Any thread.
void post_to_main_context(std::function<void()> task);

}  // namespace dz::gtk
