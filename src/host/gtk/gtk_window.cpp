/*
 * Builds the application's GTK top-level window around a given content widget and turns its close
 * requests into WindowEvent::CloseRequested for the event handler. The window icons come from the
 * desktop's icon theme when it has the app icon, and otherwise from the embedded icon set. Both
 * loaders return a GList of pixbufs, smallest first, which the constructor hands to GTK and then
 * frees.
 */
#include "host/gtk/gtk_window.h"

#include <string>

#include "host/embedded_files.h"

namespace dz::gtk {

namespace {

// X11 keeps the icons of a window in one property, and GDK drops every icon after the first that
// would overflow it (a 256 px icon does), so a window gets the sizes up to 128 px.
constexpr int kLargestWindowIcon = 128;
// Ascending, so the theme list, built by appending, comes out smallest first, like the sorted
// embedded list.
constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64, 128};

// Orders pixbufs by width for g_list_insert_sorted: negative when a is narrower, so a 16 px icon
// goes before a 32 px one.
gint by_width(gconstpointer a, gconstpointer b) {
  return gdk_pixbuf_get_width(GDK_PIXBUF(a)) - gdk_pixbuf_get_width(GDK_PIXBUF(b));
}

}  // namespace

bool icon_theme_has_app_icon() {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  return theme != nullptr && gtk_icon_theme_has_icon(theme, kAppIconName);
}

GList* load_theme_icon_list() {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (theme == nullptr) return nullptr;
  GList* list = nullptr;
  for (int size : kWindowIconSizes) {
    GdkPixbuf* pixbuf =
        gtk_icon_theme_load_icon(theme, kAppIconName, size, GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
    // A size the theme cannot load is left out instead of failing the whole list.
    if (pixbuf != nullptr) list = g_list_append(list, pixbuf);
  }
  return list;
}

GList* load_icon_list(const EmbeddedFileSet& icons) {
  GList* list = nullptr;
  for (const EmbeddedFile& file : icons.files) {
    std::string bytes;
    if (!decode_embedded_file(icons, file, bytes)) continue;
    auto loader = adopt(gdk_pixbuf_loader_new());
    GErrorSlot error;
    if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                                 bytes.size(), error.out()) ||
        !gdk_pixbuf_loader_close(loader.get(), nullptr)) {
      // An entry that is not a readable image is skipped, and the loader is released when it goes
      // out of scope.
      continue;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (pixbuf != nullptr && gdk_pixbuf_get_width(pixbuf) <= kLargestWindowIcon) {
      // The loader owns its pixbuf, so the list takes its own reference before the loader is freed
      // at the end of the iteration; wider icons, such as 256 px, are dropped.
      list = g_list_insert_sorted(list, g_object_ref(pixbuf), by_width);
    }
  }
  return list;
}

MainWindow::MainWindow(const WindowConfig& config, const EmbeddedFileSet* icons, GtkWidget* content,
                       EventHandler on_event)
    : window_(retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)))),
      on_event_(std::move(on_event)) {
  GtkWindow* w = window_.get();
  gtk_window_set_title(w, config.title.c_str());
  gtk_window_set_default_size(w, config.width, config.height);
  gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(w, TRUE);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  // Only the minimum size is given as a hint, so the window stays freely resizable above it.
  gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // The installed program takes its icon from the desktop's theme; run from the build folder it
  // brings its own.
  GList* list = icon_theme_has_app_icon() ? load_theme_icon_list()
                : icons != nullptr        ? load_icon_list(*icons)
                                          : nullptr;
  if (list != nullptr) gtk_window_set_icon_list(w, list);
  // GTK keeps its own references to the icons, so the list and the references the loaders took are
  // released here; a null list is simply empty.
  g_list_free_full(list, g_object_unref);
  gtk_container_add(GTK_CONTAINER(w), content);
  g_signal_connect(w, "delete-event", G_CALLBACK(&MainWindow::on_delete), this);
  gtk_widget_show_all(GTK_WIDGET(w));
}

MainWindow::~MainWindow() {
  // Disconnects first so that no delete-event handler reaches this object while the window is
  // being destroyed.
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

void MainWindow::maximize() {
  gtk_window_maximize(window_.get());
}
void MainWindow::show() {
  gtk_widget_show(GTK_WIDGET(window_.get()));
}
void MainWindow::hide() {
  gtk_widget_hide(GTK_WIDGET(window_.get()));
}
void MainWindow::minimize() {
  gtk_window_iconify(window_.get());
}
void MainWindow::unminimize() {
  gtk_window_deiconify(window_.get());
}
void MainWindow::focus() {
  gtk_window_present(window_.get());
}
void MainWindow::set_startup_id(const char* id) {
  gtk_window_set_startup_id(window_.get(), id);
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept {
  auto* me = static_cast<MainWindow*>(self);
  // Without a handler, returning FALSE lets GTK's default handling close the window.
  if (!me->on_event_) return FALSE;
  // Returning TRUE stops the delete-event, so a refusal keeps the window open.
  return me->on_event_(WindowEvent::CloseRequested) == WindowEventResponse::Refuse ? TRUE : FALSE;
}

}  // namespace dz::gtk
