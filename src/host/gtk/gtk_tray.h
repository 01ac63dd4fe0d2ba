// The tray icon: a StatusNotifierItem this process serves on the session bus itself, with its menu
// exported on the bus as a DBusMenu. The item registers with the StatusNotifierWatcher whenever
// one takes the watcher's name: at start, or later when a panel starts or restarts.
//
// What a tray asks of the item: Activate (a left click) reaches TrayConfig::on_icon_event as the
// left button's release, SecondaryActivate (a middle click in most trays) as the middle button's.
// A right click shows the menu: trays that read it over the bus draw it themselves; the others
// call ContextMenu, which pops the same items up as a GTK menu at the pointer.
//
// UI thread only: the bus objects are served from the default main context.
#pragma once

#include <memory>
#include <string>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_compat.h"
#include "host/host.h"

namespace dz::gtk {

class Tray {
 public:
  // `bus` may be null (no session bus): the icon is then shown nowhere. Fails when the item or
  // its menu cannot be put on the bus.
  static Result<std::unique_ptr<Tray>> create(GDBusConnection* bus, const TrayConfig& config,
                                              const EmbeddedFileSet* icons);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Whether a tray shows the icon now: a watcher owns its name, the item is registered with that
  // same watcher (or the registration is on its way to it), and the watcher does not deny having
  // a host that draws items. Asks the bus, so the answer holds at the moment of asking.
  bool shown();

 private:
  struct NodeInfoUnref {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
  };

  Tray(GDBusConnection* bus, TrayConfig config);

  void on_watcher_appeared(const std::string& owner);
  void on_item_method(const std::string& method, GVariant* params,
                      GDBusMethodInvocation* invocation);
  GVariant* item_property(const std::string& property) const;
  void on_menu_method(const std::string& method, GVariant* params,
                      GDBusMethodInvocation* invocation);
  // Runs the menu item with this bus id (1 for the first); false for an unknown id.
  bool choose(int menu_id);
  void pop_up_menu(int x, int y);

  TrayConfig config_;
  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<GCancellable> cancel_;
  std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> node_;
  guint item_object_ = 0;
  guint menu_object_ = 0;
  guint watcher_watch_ = 0;
  std::string registered_with_;   // unique name of the watcher that took the item
  std::string registering_with_;  // unique name of the watcher asked last, until it answers
  std::string icon_name_;         // the theme's icon, when the desktop's theme has it
  GVariantPtr icon_pixmaps_;      // a(iiay): the window icons, ARGB32 in network byte order
  GObjectPtr<GtkWidget> popup_;   // for trays that ask for the menu with ContextMenu
};

}  // namespace dz::gtk
