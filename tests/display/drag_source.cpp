// Another X client that drags something onto a point of the screen, as a user dragging a link
// out of a browser or a file out of a file manager would: a small GTK window that offers either
// text or one file, driven by fake pointer events (XTest) from its own window to the target.
//
//   dz_drag_source --text TEXT X Y      offers TEXT as plain text
//   dz_drag_source --file PATH X Y      offers PATH as a file (a text/uri-list of one URI)
//
// The press waits until the source window is on the screen, and the release until the target
// has accepted the drag (or a minute has passed), so a slow machine only makes it slower.
// Exits 0 when the target took the data and the drop finished, 1 when the drop failed or was
// refused, 2 on bad arguments or without a display.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Last: Xlib's macros would break the headers above.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

constexpr int kSourceSize = 120;
constexpr int kSteps = 40;

struct Drag {
  std::string payload;
  bool as_file = false;
  int target_x = 0;
  int target_y = 0;
  int step = 0;
  GdkDragContext* context = nullptr;
  bool released = false;
  bool data_taken = false;
  bool failed = false;
  bool ended = false;
  Display* x = nullptr;
};

void move_pointer(Drag& d, int x, int y) {
  XTestFakeMotionEvent(d.x, -1, x, y, CurrentTime);
  XFlush(d.x);
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer p) {
  auto& d = *static_cast<Drag*>(p);
  d.data_taken = true;
  if (d.as_file) {
    gchar* uri = g_filename_to_uri(d.payload.c_str(), nullptr, nullptr);
    gchar* uris[] = {uri, nullptr};
    gtk_selection_data_set_uris(data, uris);
    g_free(uri);
  } else {
    gtk_selection_data_set_text(data, d.payload.c_str(), -1);
  }
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer p) {
  auto& d = *static_cast<Drag*>(p);
  d.failed = true;
  std::fprintf(stderr, "drag failed (%d)\n", static_cast<int>(result));
  return TRUE;  // no snap-back animation
}

void on_begin(GtkWidget*, GdkDragContext* context, gpointer p) {
  static_cast<Drag*>(p)->context = context;
}

void on_end(GtkWidget*, GdkDragContext*, gpointer p) {
  static_cast<Drag*>(p)->ended = true;
}

void release(Drag& d) {
  if (d.released) return;
  d.released = true;
  XTestFakeButtonEvent(d.x, 1, False, CurrentTime);
  XFlush(d.x);
}

// The target has answered a position message with an action it takes.
bool accepted(const Drag& d) {
  return d.context != nullptr && gdk_drag_context_get_selected_action(d.context) != 0;
}

// The pointer glides from the source to the target in small steps, as a hand would, so that the
// drop site sees enter and position messages before the release.
gboolean glide(gpointer p) {
  auto& d = *static_cast<Drag*>(p);
  const int from = kSourceSize / 2;
  d.step += 1;
  if (d.step <= kSteps) {
    move_pointer(d, from + (d.target_x - from) * d.step / kSteps,
                 from + (d.target_y - from) * d.step / kSteps);
    return G_SOURCE_CONTINUE;
  }
  if (d.step <= kSteps + 10 || !accepted(d)) {
    // Rest on the target and wiggle a pixel until the target answers that it takes the drop.
    move_pointer(d, d.target_x + (d.step % 2), d.target_y);
    return G_SOURCE_CONTINUE;
  }
  release(d);
  return G_SOURCE_REMOVE;
}

gboolean start(gpointer p) {
  auto& d = *static_cast<Drag*>(p);
  move_pointer(d, kSourceSize / 2, kSourceSize / 2);
  XTestFakeButtonEvent(d.x, 1, True, CurrentTime);
  XFlush(d.x);
  g_timeout_add(40, glide, p);
  return G_SOURCE_REMOVE;
}

gboolean give_up(gpointer p) {
  std::fputs("the drag was not accepted or did not end\n", stderr);
  release(*static_cast<Drag*>(p));  // a button left down would spoil the next drag
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

gboolean check_end(gpointer p) {
  if (!static_cast<Drag*>(p)->ended) return G_SOURCE_CONTINUE;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (std::strcmp(argv[1], "--text") != 0 && std::strcmp(argv[1], "--file") != 0)) {
    std::fputs("usage: dz_drag_source --text TEXT|--file PATH X Y\n", stderr);
    return 2;
  }
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) return 2;
  Drag d;
  d.as_file = std::strcmp(argv[1], "--file") == 0;
  d.payload = argv[2];
  d.target_x = std::atoi(argv[3]);
  d.target_y = std::atoi(argv[4]);
  d.x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), kSourceSize, kSourceSize);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  if (d.as_file) {
    gtk_target_list_add_uri_targets(targets, 0);
  } else {
    gtk_target_list_add_text_targets(targets, 0);
  }
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_set_target_list(box, targets);
  gtk_target_list_unref(targets);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), &d);
  g_signal_connect(box, "drag-failed", G_CALLBACK(on_failed), &d);
  g_signal_connect(box, "drag-begin", G_CALLBACK(on_begin), &d);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_end), &d);
  // Pressed only once the window is on the screen, or the press would land on whatever is below.
  g_signal_connect_swapped(window, "map-event", G_CALLBACK(+[](gpointer p) {
                             g_idle_add(start, p);
                             return FALSE;
                           }),
                           &d);
  gtk_widget_show_all(window);

  g_timeout_add(50, check_end, &d);
  g_timeout_add_seconds(60, give_up, &d);
  gtk_main();
  release(d);
  return d.data_taken && d.ended && !d.failed ? 0 : 1;
}
