#include "host/gtk/gtk_host.h"

#include <cstdlib>
#include <mutex>

namespace dz {

namespace {

// Where a running program takes activation requests: the interface that GApplication serves for
// the same purpose, on an object of our own.
constexpr const char* kActivationPath = "/org/dirozadorira/DiroZadorira";
constexpr const char* kActivationInterface = "org.freedesktop.Application";

GDBusConnection* shared_session_bus() {
  // GIO keeps one shared connection per bus; the host uses the same one.
  static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

}  // namespace

std::optional<std::string> activation_address() {
  GDBusConnection* bus = shared_session_bus();
  const char* name = bus != nullptr ? g_dbus_connection_get_unique_name(bus) : nullptr;
  if (name == nullptr) return std::nullopt;
  return std::string(name);
}

Status request_activation(const std::string& address) {
  GDBusConnection* bus = shared_session_bus();
  if (bus == nullptr) return Error{"no session bus"};
  if (!g_dbus_is_unique_name(address.c_str())) return Error{"not a bus address: " + address};
  // The desktop's proof that the user started us, so the running window may take the focus.
  GVariantBuilder platform;
  g_variant_builder_init(&platform, G_VARIANT_TYPE("a{sv}"));
  if (const char* id = std::getenv("DESKTOP_STARTUP_ID"); id != nullptr && *id != '\0') {
    g_variant_builder_add(&platform, "{sv}", "desktop-startup-id", g_variant_new_string(id));
  }
  if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN"); token != nullptr && *token != '\0') {
    g_variant_builder_add(&platform, "{sv}", "activation-token", g_variant_new_string(token));
  }
  gtk::GErrorSlot error;
  gtk::GVariantPtr reply(
      g_dbus_connection_call_sync(bus, address.c_str(), kActivationPath, kActivationInterface,
                                  "Activate", g_variant_new("(a{sv})", &platform), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, error.out()));
  if (!reply) return Error{error.message()};
  return {};
}

Result<int> run_host(HostOptions options) {
  static std::once_flag named;
  std::call_once(named, [] {
    g_set_prgname("dirozadorira");
    g_set_application_name("DiroZadorira");
  });
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return Error{std::string("cannot open display ") +
                 (display != nullptr && *display != '\0' ? display : "(DISPLAY is not set)")};
  }
  gtk::GtkHost host(std::move(options));
  return host.run();
}

}  // namespace dz

namespace dz::gtk {

namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer data) noexcept {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) noexcept {
  delete static_cast<Task*>(data);
}

std::string file_uri(const std::filesystem::path& path) {
  auto file = adopt(g_file_new_for_path(path.c_str()));
  return GCharPtr(g_file_get_uri(file.get())).get();
}

// Runs on the calling (command) thread: GIO's application lookup and launch are thread-safe, and
// no GDK object is touched (GDK's launch context belongs to the UI thread), so the UI thread never
// waits for a launch. The started application inherits the display from the environment.
Status launch_default_for(const std::filesystem::path& path) {
  const std::string uri = file_uri(path);
  GErrorSlot error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out())) {
    return Error{error ? error.message() : "no application"};
  }
  return {};
}

// Asks the desktop's file manager service to show `uris` (ShowItems: selected in their folders;
// ShowFolders: the folders themselves). Blocking; any thread.
bool ask_file_manager(GDBusConnection* bus, const char* method, const std::string& uri) {
  if (bus == nullptr) return false;
  const char* uris[] = {uri.c_str(), nullptr};
  GErrorSlot error;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", method, g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error.out()));
  return reply != nullptr;
}

}  // namespace

void post_to_main_context(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_task, new Task(std::move(task)), &delete_task);
}

GtkHost::GtkHost(HostOptions options) : options_(std::move(options)) {
  GErrorSlot error;
  bus_ = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (error) g_message("no session bus: %s", error.message());
  if (bus_ && options_.on_activate) serve_activation();
}

void GtkHost::serve_activation() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.freedesktop.Application'>"
      "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
      "</interface></node>",
      nullptr);
  static const GDBusInterfaceVTable vtable{
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) noexcept {
        auto* host = static_cast<GtkHost*>(self);
        if (g_strcmp0(method, "Activate") == 0) host->activate(parameters);
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      nullptr,
      nullptr,
      {}};
  if (node == nullptr) return;
  GErrorSlot error;
  activation_id_ = g_dbus_connection_register_object(
      bus_.get(), kActivationPath, node->interfaces[0], &vtable, this, nullptr, error.out());
  if (activation_id_ == 0) g_message("no activation requests: %s", error.message());
}

void GtkHost::activate(GVariant* parameters) {
  GVariantPtr platform(g_variant_get_child_value(parameters, 0));
  const char* startup_id = nullptr;
  if (!g_variant_lookup(platform.get(), "activation-token", "&s", &startup_id)) {
    g_variant_lookup(platform.get(), "desktop-startup-id", "&s", &startup_id);
  }
  if (window_ && startup_id != nullptr) window_->set_startup_id(startup_id);
  options_.on_activate(*this);
}

GtkHost::~GtkHost() {
  if (activation_id_ != 0) g_dbus_connection_unregister_object(bus_.get(), activation_id_);
  tray_.reset();
  window_.reset();
  web_.reset();
}

int GtkHost::run() {
  web_ = std::make_unique<AppWebView>(*this, options_, &post_to_main_context, bus_.get());
  // The web process starts with the load and takes longest of all: it starts while the window is
  // made and mapped.
  web_->load_page();
  window_ = std::make_unique<MainWindow>(
      options_.window, options_.icons, web_->widget(), [this](WindowEvent event) {
        return options_.on_window_event ? options_.on_window_event(*this, *window_, event)
                                        : WindowEventResponse::Allow;
      });
  post_to_ui([this] {
    if (options_.on_started) options_.on_started(*this);
  });
  if (!exit_code_) gtk_main();
  // Replies still queued for the bus (the tray's answer to the click on its quit item) go out
  // before the process ends.
  if (bus_) g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
  return exit_code_.value_or(0);
}

Window* GtkHost::find_window(std::string_view label) {
  return label == options_.window.label ? window_.get() : nullptr;
}

Status GtkHost::create_tray(const TrayConfig& config) {
  auto tray = Tray::create(bus_.get(), config, options_.icons);
  if (!tray) return Error{tray.error()};
  tray_ = std::move(*tray);
  return {};
}

bool GtkHost::tray_host_present() {
  return tray_ && tray_->shown();
}

void GtkHost::exit(int code) {
  exit_code_ = code;
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkHost::post_to_ui(std::function<void()> task) {
  post_to_main_context(std::move(task));
}

void GtkHost::notify_page(std::string kind, std::string detail) {
  post_to_ui([this, kind = std::move(kind), detail = std::move(detail)] {
    if (web_) web_->notify(kind, detail);
  });
}

Status GtkHost::open_file(const std::filesystem::path& file) {
  return launch_default_for(file);
}

Status GtkHost::open_folder(const std::filesystem::path& folder) {
  if (ask_file_manager(bus_.get(), "ShowFolders", file_uri(folder))) return {};
  // No file manager service: the folder's default application.
  return launch_default_for(folder);
}

Status GtkHost::reveal_file(const std::filesystem::path& file) {
  if (ask_file_manager(bus_.get(), "ShowItems", file_uri(file))) return {};
  // No file manager service: open the folder that holds the file.
  return launch_default_for(file.parent_path());
}

void GtkHost::select_folder(std::string title, std::optional<std::filesystem::path> initial,
                            std::function<void(std::optional<std::string>)> done) {
  post_to_ui([title = std::move(title), initial = std::move(initial), done = std::move(done)] {
    struct Pending {
      GObjectPtr<GtkFileChooserNative> dialog;
      std::function<void(std::optional<std::string>)> done;
    };
    auto* pending = new Pending{
        adopt(gtk_file_chooser_native_new(title.c_str(), nullptr,
                                          GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr)),
        done};
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->dialog.get());
    if (initial) {
      std::error_code ec;
      if (std::filesystem::is_directory(*initial, ec)) {
        gtk_file_chooser_set_current_folder(chooser, initial->c_str());
      } else {
        gtk_file_chooser_set_filename(chooser, initial->c_str());
      }
    }
    const auto on_response = +[](GtkNativeDialog* dialog, gint response, gpointer data) noexcept {
      std::unique_ptr<Pending> p(static_cast<Pending*>(data));
      std::optional<std::string> chosen;
      if (response == GTK_RESPONSE_ACCEPT) {
        GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        if (name) chosen = GCharPtr(g_filename_display_name(name.get())).get();
      }
      g_signal_handlers_disconnect_by_data(dialog, data);
      p->done(std::move(chosen));
    };
    g_signal_connect(pending->dialog.get(), "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->dialog.get()));
  });
}

}  // namespace dz::gtk
