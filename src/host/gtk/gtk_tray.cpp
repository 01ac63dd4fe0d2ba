#include "host/gtk/gtk_tray.h"

#include <filesystem>
#include <fstream>

#include "host/gtk/gtk_window.h"

namespace dz::gtk {

namespace {

constexpr const char* kIndicatorId = "dirozadorira";
constexpr const char* kItemIdKey = "dz-tray-item-id";

// Writes the icons as "<dir>/hicolor/NxN/apps/dirozadorira.png" and the largest as
// "<dir>/dirozadorira.png" (trays differ in where they look). Answers <dir>, or nothing when no
// icon could be written.
std::optional<std::filesystem::path> write_icon_theme(const EmbeddedFileSet& icons) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(g_get_user_runtime_dir()) / "dirozadorira" / "icons";
  const EmbeddedFile* largest = nullptr;
  bool wrote = false;
  for (const EmbeddedFile& icon : icons.files) {
    std::string bytes;
    if (!decode_embedded_file(icons, icon, bytes)) continue;
    const fs::path name = fs::path(std::string(icon.path)).stem();  // "64x64"
    const auto write = [&bytes](const fs::path& file) {
      std::error_code ec;
      fs::create_directories(file.parent_path(), ec);
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      return static_cast<bool>(out.flush());
    };
    if (write(dir / "hicolor" / name / "apps" / (std::string(kAppIconName) + ".png"))) wrote = true;
    if (largest == nullptr || icon.original_size > largest->original_size) {
      largest = &icon;
      write(dir / (std::string(kAppIconName) + ".png"));
    }
  }
  if (!wrote) return std::nullopt;
  return dir;
}

}  // namespace

Result<std::unique_ptr<Tray>> Tray::create(const TrayConfig& config, const EmbeddedFileSet* icons) {
  std::unique_ptr<Tray> tray(new Tray(config));

  tray->menu_ = adopt_floating(gtk_menu_new());
  GtkWidget* activate_item = nullptr;
  for (const TrayMenuItem& item : config.items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    if (widget == nullptr) return Error{"cannot create the tray menu item " + item.id};
    g_object_set_data_full(G_OBJECT(widget), kItemIdKey, g_strdup(item.id.c_str()), g_free);
    g_signal_connect(widget, "activate", G_CALLBACK(&Tray::on_activate), tray.get());
    gtk_widget_set_sensitive(widget, TRUE);
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_.get()), widget);
    if (item.id == config.activate_item_id) activate_item = widget;
  }
  gtk_widget_show_all(tray->menu_.get());

  // An installed program finds its icon in the desktop's theme; run from the build folder it
  // brings its own.
  const bool themed = icon_theme_has_app_icon();
  const auto theme_dir = !themed && icons != nullptr ? write_icon_theme(*icons) : std::nullopt;
  AppIndicator* indicator = app_indicator_new(kIndicatorId, themed || theme_dir ? kAppIconName : "",
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (indicator == nullptr) return Error{"cannot create the tray icon"};
  tray->indicator_ = adopt(indicator);
  if (theme_dir) app_indicator_set_icon_theme_path(indicator, theme_dir->c_str());
  app_indicator_set_title(indicator, config.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(tray->menu_.get()));
  if (activate_item != nullptr)
    app_indicator_set_secondary_activate_target(indicator, activate_item);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

Tray::~Tray() {
  if (indicator_) app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
}

void Tray::on_activate(GtkMenuItem* item, gpointer self) noexcept {
  auto* tray = static_cast<Tray*>(self);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  if (id != nullptr && tray->config_.on_item) tray->config_.on_item(id);
}

}  // namespace dz::gtk
