// Another X client that puts a text on the clipboard, as a user copying a link in a browser
// would, and serves it to whoever pastes it.
//
//   dz_clipboard_owner TEXT
//
// Owns the CLIPBOARD selection with TEXT until its standard input ends or another program takes
// the clipboard. Owning it on after a paste matters: a page's clipboard read is refused when the
// clipboard changed hands while it read. Exits 0 when the text was handed to a program that
// asked for it, 1 when nobody asked, 2 on bad arguments or without a display.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

struct Owner {
  std::string text;
  bool served = false;
};

void on_get(GtkClipboard*, GtkSelectionData* data, guint, gpointer p) {
  auto& owner = *static_cast<Owner*>(p);
  gtk_selection_data_set_text(data, owner.text.c_str(), -1);
  owner.served = true;
}

void on_clear(GtkClipboard*, gpointer) {
  gtk_main_quit();
}

// The end of the standard input (or an error on it) ends the program; what comes in is dropped.
gboolean on_input(gint fd, GIOCondition, gpointer) {
  char buffer[256];
  if (read(fd, buffer, sizeof buffer) > 0) return G_SOURCE_CONTINUE;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: dz_clipboard_owner TEXT\n", stderr);
    return 2;
  }
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) return 2;
  Owner owner{argv[1]};
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  const bool owned = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count),
                                                 on_get, on_clear, &owner);
  gtk_target_table_free(targets, count);
  if (!owned) return 1;
  g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input,
                nullptr);
  gtk_main();
  if (!owner.served) std::fputs("nobody asked for the clipboard's text\n", stderr);
  return owner.served ? 0 : 1;
}
