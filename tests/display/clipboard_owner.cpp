// Another X client that puts a text on the clipboard, as a user copying a link in a browser
// would, and serves it to whoever pastes it.
//
//   dz_clipboard_owner TEXT
//
// Owns the CLIPBOARD selection with TEXT. Exits 0 once the text has been handed to a program
// that asked for it, 1 when another program took the clipboard or after a minute without a
// request, 2 on bad arguments or without a display.
#include <gtk/gtk.h>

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
  // The answer leaves with the next flush; the loop ends after it.
  g_idle_add(
      +[](gpointer) -> gboolean {
        gdk_display_flush(gdk_display_get_default());
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

void on_clear(GtkClipboard*, gpointer p) {
  if (!static_cast<Owner*>(p)->served) gtk_main_quit();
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
  g_timeout_add_seconds(
      60,
      +[](gpointer) -> gboolean {
        std::fputs("nobody asked for the clipboard's text\n", stderr);
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  return owner.served ? 0 : 1;
}
