// The tray icon: an Ayatana AppIndicator (StatusNotifier item) with a GTK menu. The indicator has
// no click on the icon itself; TrayConfig's activate item becomes its secondary activation (a
// middle click in most trays). Its image is the largest window icon, written once into a folder
// that the indicator names as its icon theme path, unless the installed program's icon is in the
// desktop's theme. UI thread only.
#pragma once

#include <memory>
#include <string>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_compat.h"
#include "host/host.h"

namespace dz::gtk {

class Tray {
 public:
  static Result<std::unique_ptr<Tray>> create(const TrayConfig& config,
                                              const EmbeddedFileSet* icons);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  explicit Tray(TrayConfig config) : config_(std::move(config)) {}
  static void on_activate(GtkMenuItem* item, gpointer self) noexcept;

  TrayConfig config_;
  GObjectPtr<GtkWidget> menu_;
  GObjectPtr<AppIndicator> indicator_;
};

}  // namespace dz::gtk
