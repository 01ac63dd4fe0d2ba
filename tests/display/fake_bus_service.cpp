/*
 * Runs fake D-Bus services on the session bus for tests and gives helpers to call them. Each
 * FakeBusService has a thread with its own GLib main loop. That thread registers the first
 * interface of the given introspection XML at one object path and owns a well-known name. Method
 * calls go to the MethodHandler, whose returned value becomes the reply, and property reads go to
 * the PropertyHandler. FakeTrayWatcher keeps the one tray item that registered with it and then
 * acts as the tray host: it reads the item's properties, its dbusmenu layout and sends it clicks
 * through call_bus. Handlers run on the service thread, so each recorded state is guarded by a
 * mutex.
 */
#include "fake_bus_service.h"

#include <gtest/gtest.h>

#include <chrono>

namespace dz::test {

namespace {

// Only node->interfaces[0] is registered, so each XML must hold exactly one interface; the signals
// are declared but nothing here emits them.
constexpr const char* kWatcherXml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// The eight in-arguments must match the "(&su&s&s&s@as@a{sv}i)" format in FakeNotificationServer's
// handler; the out u is the id it answers.
constexpr const char* kNotificationsXml = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// Polls every 20 ms for up to 10 s, then asks done() once more, so a condition met just at the
// deadline still counts.
bool wait_for(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace

// Answers a new reference to the process's shared session connection, which each caller must
// unref; a failure gives null.
GDBusConnection* session_bus() {
  return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

// Blocks for up to 5 s; a D-Bus error becomes a non-fatal test failure plus a null reply, and a
// non-null reply belongs to the caller.
GVariant* call_bus(const std::string& name, const std::string& path, const char* interface,
                   const char* method, GVariant* params, const GVariantType* reply_type) {
  GDBusConnection* bus = session_bus();
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface, method, params,
                                  reply_type, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (error != nullptr) {
    ADD_FAILURE() << interface << "." << method << ": " << error->message;
    g_error_free(error);
  }
  g_object_unref(bus);
  return reply;
}

FakeBusService::FakeBusService(std::string name, std::string path, std::string introspection_xml,
                               MethodHandler on_method, PropertyHandler on_property)
    : name_(std::move(name)),
      path_(std::move(path)),
      xml_(std::move(introspection_xml)),
      on_method_(std::move(on_method)),
      on_property_(std::move(on_property)) {
  // Returns once the name-acquired callback has set owned_, or after 10 s without it; the outcome
  // is left for owns_name() to report.
  thread_ = std::thread([this] { serve(); });
  wait_for([this] { return owned_.load(); });
}

FakeBusService::~FakeBusService() {
  // loop_ is published only just before the loop runs, so this waits until there is a loop to quit
  // before joining.
  wait_for([this] { return loop_.load() != nullptr; });
  if (GMainLoop* loop = loop_.load()) g_main_loop_quit(loop);
  thread_.join();
}

void FakeBusService::serve() {
  GMainContext* context = g_main_context_new();
  // The private context is made thread-default before the object and name are registered, so their
  // callbacks are dispatched by this thread's loop and not by the test's main context.
  g_main_context_push_thread_default(context);
  GMainLoop* loop = g_main_loop_new(context, FALSE);

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr);
  // One static table serves every instance; the instance arrives as user data. A null value from
  // the property handler, or a missing handler, means the property gives no value.
  static const GDBusInterfaceVTable vtable = {
      +[](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
          GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
        auto* me = static_cast<FakeBusService*>(self);
        // The handler's reply is handed straight to the invocation; a null reply answers the call
        // with no values.
        g_dbus_method_invocation_return_value(invocation, me->on_method_(sender, method, params));
      },
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
          GError**, gpointer self) -> GVariant* {
        auto* me = static_cast<FakeBusService*>(self);
        return me->on_property_ ? me->on_property_(property) : nullptr;
      },
      nullptr,
      {}};
  GDBusConnection* connection = session_bus();
  const guint object = g_dbus_connection_register_object(
      connection, path_.c_str(), node->interfaces[0], &vtable, this, nullptr, nullptr);
  const guint name = g_bus_own_name_on_connection(
      connection, name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, gpointer self) {
        static_cast<FakeBusService*>(self)->owned_ = true;
      },
      nullptr, this, nullptr);
  loop_ = loop;
  g_main_loop_run(loop);
  // Teardown undoes setup in reverse: the name goes first so no new call arrives, and the flush
  // sends pending replies before the connection reference is dropped.
  g_bus_unown_name(name);
  g_dbus_connection_unregister_object(connection, object);
  g_dbus_connection_flush_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  g_dbus_node_info_unref(node);
  g_main_loop_unref(loop);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

FakeTrayWatcher::FakeTrayWatcher()
    : service_(
          "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherXml,
          [this](const std::string& sender, const std::string& method,
                 GVariant* params) -> GVariant* {
            if (method == "RegisterStatusNotifierItem") {
              const gchar* service = nullptr;
              g_variant_get(params, "(&s)", &service);
              std::lock_guard lock(mutex_);
              // Items register with their object path (the sender is their bus name) or with
              // a bus name (the path is then the standard one).
              if (service[0] == '/') {
                // Sender ":1.42" registering "/org/x/Tray" is stored as (":1.42", "/org/x/Tray");
                // registering "org.x.Tray" is stored as ("org.x.Tray", "/StatusNotifierItem").
                // Only one item is kept, and a later registration replaces it.
                item_.emplace(sender, service);
              } else {
                item_.emplace(service, "/StatusNotifierItem");
              }
            }
            return nullptr;
          },
          [this](const std::string& property) -> GVariant* {
            // The registered items list joins bus name and path, e.g. ":1.42/org/x/Tray"; entry
            // outlives the call because g_variant_new_strv copies the strings. It is empty before
            // any registration.
            if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
            if (property == "ProtocolVersion") return g_variant_new_int32(0);
            std::lock_guard lock(mutex_);
            std::vector<const char*> names;
            std::string entry;
            if (item_) {
              entry = item_->first + item_->second;
              names.push_back(entry.c_str());
            }
            return g_variant_new_strv(names.data(), static_cast<gssize>(names.size()));
          }) {}

// Copies the item under the lock, since the service thread may be writing it.
std::optional<std::pair<std::string, std::string>> FakeTrayWatcher::item() {
  std::lock_guard lock(mutex_);
  return item_;
}

// Reads one StatusNotifierItem property through Properties.Get at the registered address and
// unwraps the (v); null when no item is registered or the call failed, else the caller owns it.
GVariant* FakeTrayWatcher::item_property(const char* property) {
  const auto registered = item();
  if (!registered) return nullptr;
  GVariant* reply = call_bus(
      registered->first, registered->second, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", property), G_VARIANT_TYPE("(v)"));
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// The Menu property is an object path, hence both types are accepted; anything else, or no value,
// gives an empty string.
std::string FakeTrayWatcher::item_string(const char* property) {
  GVariant* value = item_property(property);
  if (value == nullptr) return {};
  std::string text;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
    text = g_variant_get_string(value, nullptr);
  }
  g_variant_unref(value);
  return text;
}

// method is a StatusNotifierItem call taking screen coordinates, e.g. "Activate" at (x, y); its
// reply is dropped.
void FakeTrayWatcher::press(const char* method, int x, int y) {
  const auto registered = item();
  if (!registered) {
    ADD_FAILURE() << "no tray item to call " << method << " on";
    return;
  }
  GVariant* reply = call_bus(registered->first, registered->second, "org.kde.StatusNotifierItem",
                             method, g_variant_new("(ii)", x, y));
  if (reply != nullptr) g_variant_unref(reply);
}

// Scans unique names (those starting with ':') other than this connection's and asks each for the
// Id at the standard item path; the first answer ends the scan. Failed calls are skipped silently,
// and each may wait up to 5 s.
bool status_notifier_item_served() {
  GDBusConnection* bus = session_bus();
  GVariant* names = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
      nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  bool served = false;
  if (names != nullptr) {
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(names, "(as)", &iter);
    while (!served && g_variant_iter_next(iter, "&s", &name)) {
      if (name[0] != ':' || g_strcmp0(name, g_dbus_connection_get_unique_name(bus)) == 0) continue;
      GVariant* reply = g_dbus_connection_call_sync(
          bus, name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
          g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"), G_VARIANT_TYPE("(v)"),
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply != nullptr) {
        served = true;
        g_variant_unref(reply);
      }
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
  }
  g_object_unref(bus);
  return served;
}

// Asks GetLayout for the whole tree from the root (id 0, depth -1, no property filter) but reads
// only the root's direct children, each boxed in a variant. A child without a label, enabled or
// visible key keeps that field's initial value.
std::vector<FakeTrayWatcher::MenuItem> FakeTrayWatcher::menu() {
  std::vector<MenuItem> items;
  const auto registered = item();
  if (!registered) return items;
  GVariant* reply =
      call_bus(registered->first, item_string("Menu"), "com.canonical.dbusmenu", "GetLayout",
               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (reply == nullptr) return items;
  guint revision = 0;
  GVariant* layout = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    MenuItem item;
    GVariant* props = nullptr;
    // The grandchildren (av) are skipped by passing null.
    g_variant_get(child, "(i@a{sv}@av)", &item.id, &props, nullptr);
    const gchar* label = nullptr;
    if (g_variant_lookup(props, "label", "&s", &label)) item.label = label;
    gboolean flag = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &flag)) item.enabled = flag;
    if (g_variant_lookup(props, "visible", "b", &flag)) item.visible = flag;
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
    items.push_back(item);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return items;
}

// Clicks the first direct child whose label matches exactly, sending Event(id, "clicked", int32 0,
// timestamp 0); with no registered item, menu() is empty and the test fails here.
void FakeTrayWatcher::click(const std::string& label) {
  for (const MenuItem& entry : menu()) {
    if (entry.label != label) continue;
    GVariant* reply =
        call_bus(item()->first, item_string("Menu"), "com.canonical.dbusmenu", "Event",
                 g_variant_new("(isvu)", entry.id, "clicked", g_variant_new_int32(0), 0u));
    if (reply != nullptr) g_variant_unref(reply);
    return;
  }
  ADD_FAILURE() << "no menu item " << label;
}

// Records every Notify, even one with a replaces id, and answers the count after appending as its
// id, so the first notification gets 1.
FakeNotificationServer::FakeNotificationServer()
    : service_(
          "org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotificationsXml,
          [this](const std::string&, const std::string& method, GVariant* params) -> GVariant* {
            if (method == "Notify") {
              const gchar *app, *icon, *summary, *body;
              guint32 replaces = 0;
              g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary,
                            &body, nullptr, nullptr, nullptr);
              std::lock_guard lock(mutex_);
              received_.push_back({app, icon, summary, body});
              return g_variant_new("(u)", static_cast<guint32>(received_.size()));
            }
            if (method == "GetCapabilities") {
              const char* caps[] = {"body", "body-markup", nullptr};
              return g_variant_new("(^as)", caps);
            }
            if (method == "GetServerInformation") {
              return g_variant_new("(ssss)", "fake", "test", "1", "1.2");
            }
            return nullptr;
          }) {}

// Copies under the lock because Notify appends on the service thread.
std::vector<FakeNotificationServer::Notification> FakeNotificationServer::received() {
  std::lock_guard lock(mutex_);
  return received_;
}

}  // namespace dz::test
