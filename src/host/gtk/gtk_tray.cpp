/*
 * Publishes a tray icon on the session bus as a StatusNotifierItem object with a DBusMenu object
 * beside it, both described by the introspection XML. Tray::create builds the icon pixmaps,
 * registers the two objects with static vtables that pass the Tray as user data, and watches the
 * watcher's bus name. Each time that name gets an owner, on_watcher_appeared asks it to take the
 * item, and shown() later checks that owner against the recorded registration. Menu items carry
 * ids 1 to n after the root 0, and both the bus Event path and the GTK popup end in
 * config_.on_item. The destructor cancels a registration still in flight before unregistering.
 */
#include "host/gtk/gtk_tray.h"

#include <vector>

#include "host/gtk/gtk_window.h"

namespace dz::gtk {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemId = "dirozadorira";
// Key under which each popup menu item keeps a g_strdup copy of its item id; g_free releases it
// together with the widget.
constexpr const char* kMenuItemIdKey = "dz-tray-item-id";
// The menu never changes after start, so its layout has one revision.
constexpr guint32 kMenuRevision = 1;
// Bounds each blocking call in shown(), so a stalled bus peer delays it by at most one second per
// call.
constexpr gint kBusTimeoutMs = 1000;

// create() looks up both interfaces here by name, so the interface names must match kItemInterface
// and kMenuInterface exactly.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/><arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/><arg name="timestamp" type="u"/>
    </signal>
  </interface>
</node>)xml";

// The window icons as the item's pixmaps: ARGB32, straight alpha, in network byte order.
GVariant* to_icon_pixmaps(GList* pixbufs) {
  // Returns a sunk reference that the caller owns. A null list, or a list whose pixbufs are all
  // skipped, yields an empty array.
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  for (GList* node = pixbufs; node != nullptr; node = node->next) {
    GdkPixbuf* pixbuf = GDK_PIXBUF(node->data);
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    // Only 8-bit RGB or RGBA is converted. Any other layout is skipped rather than misread, so the
    // array may hold fewer sizes than the list.
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels < (alpha ? 4 : 3)) continue;
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<guchar> argb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                             4);
    guchar* out = argb.data();
    for (int y = 0; y < height; ++y) {
      // Rows advance by the rowstride, which can exceed width times channels because of padding,
      // and pixels within a row advance by channels.
      const guchar* in = pixels + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 0; x < width; ++x, in += channels, out += 4) {
        // GdkPixbuf stores R,G,B(,A), while the item wants A,R,G,B. The pixel (10,20,30,255)
        // therefore becomes bytes 255,10,20,30, and a pixbuf without alpha is fully opaque.
        out[0] = alpha ? in[3] : 0xff;
        out[1] = in[0];
        out[2] = in[1];
        out[3] = in[2];
      }
    }
    // g_variant_new_fixed_array copies the bytes, so argb may be freed at the end of this
    // iteration.
    g_variant_builder_add(
        &list, "(ii@ay)", width, height,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(guchar)));
  }
  return g_variant_ref_sink(g_variant_builder_end(&list));
}

// A new floating empty array on each call, used for properties that have no pixmap.
GVariant* no_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// DBusMenu reads an underscore as the mark of an access key; the items have none.
std::string menu_label(const std::string& text) {
  // Every underscore is doubled, so "a_b" becomes "a__b", which the menu shows as a_b with no
  // access key.
  std::string label;
  for (char c : text) {
    if (c == '_') label += '_';
    label += c;
  }
  return label;
}

// Whether `property` is in `names`, the `as` array of requested property names.
bool wanted(GVariant* names, const char* property) {
  if (g_variant_n_children(names) == 0) return true;  // an empty list asks for all
  GVariantIter iter;
  const gchar* name = nullptr;
  g_variant_iter_init(&iter, names);
  while (g_variant_iter_next(&iter, "&s", &name)) {
    if (g_strcmp0(name, property) == 0) return true;
  }
  return false;
}

}  // namespace

// Takes its own reference to the bus, which may be null. The cancellable lets the destructor stop
// a registration call still in flight.
Tray::Tray(GDBusConnection* bus, TrayConfig config)
    : config_(std::move(config)), bus_(retain(bus)), cancel_(adopt(g_cancellable_new())) {}

Result<std::unique_ptr<Tray>> Tray::create(GDBusConnection* bus, const TrayConfig& config,
                                           const EmbeddedFileSet* icons) {
  std::unique_ptr<Tray> tray(new Tray(bus, config));

  // The installed program's icon is in the desktop's theme; the pixmaps make the icon show
  // without it too (run from the build folder, or in a tray that ignores icon names).
  const bool themed = icon_theme_has_app_icon();
  // Without a themed icon, icon_name_ stays empty and the tray has only the pixmaps to draw.
  if (themed) tray->icon_name_ = kAppIconName;
  GList* pixbufs = themed             ? load_theme_icon_list()
                   : icons != nullptr ? load_icon_list(*icons)
                                      : nullptr;
  // The pixmap array holds copies of the pixels, so the pixbuf list is freed right away.
  tray->icon_pixmaps_.reset(to_icon_pixmaps(pixbufs));
  g_list_free_full(pixbufs, g_object_unref);

  // Without a bus the tray is created but never published, and shown() reports false.
  if (bus == nullptr) return tray;

  GErrorSlot error;
  tray->node_.reset(g_dbus_node_info_new_for_xml(kIntrospection, error.out()));
  if (!tray->node_) return Error{std::string("cannot describe the tray icon: ") + error.message()};

  // These static tables outlive every registration. The Tray arrives as user data, so one table
  // serves any instance.
  static const GDBusInterfaceVTable item_vtable = {
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
          GVariant* params, GDBusMethodInvocation* invocation, gpointer self) noexcept {
        static_cast<Tray*>(self)->on_item_method(method, params, invocation);
      },
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
          GError**, gpointer self) noexcept -> GVariant* {
        return static_cast<Tray*>(self)->item_property(property);
      },
      nullptr,
      {}};
  // The menu's own properties are fixed: version 3, left-to-right, normal status, and no icon
  // theme paths.
  static const GDBusInterfaceVTable menu_vtable = {
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
          GVariant* params, GDBusMethodInvocation* invocation, gpointer self) noexcept {
        static_cast<Tray*>(self)->on_menu_method(method, params, invocation);
      },
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
          GError**, gpointer) noexcept -> GVariant* {
        const std::string name = property;
        if (name == "Version") return g_variant_new_uint32(3);
        if (name == "TextDirection") return g_variant_new_string("ltr");
        if (name == "Status") return g_variant_new_string("normal");
        if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
        return nullptr;
      },
      nullptr,
      {}};

  // When this or the next registration fails, the returned Error drops the tray, and its
  // destructor unregisters whatever was already registered.
  tray->item_object_ = g_dbus_connection_register_object(
      bus, kItemPath, g_dbus_node_info_lookup_interface(tray->node_.get(), kItemInterface),
      &item_vtable, tray.get(), nullptr, error.out());
  if (tray->item_object_ == 0) {
    return Error{std::string("cannot create the tray icon: ") + error.message()};
  }
  tray->menu_object_ = g_dbus_connection_register_object(
      bus, kMenuPath, g_dbus_node_info_lookup_interface(tray->node_.get(), kMenuInterface),
      &menu_vtable, tray.get(), nullptr, error.out());
  if (tray->menu_object_ == 0) {
    return Error{std::string("cannot create the tray menu: ") + error.message()};
  }

  // on_watcher_appeared runs for the current owner and for each later one, so the item is
  // registered again when the watcher restarts. When the name vanishes, both owner records are
  // cleared.
  tray->watcher_watch_ = g_bus_watch_name_on_connection(
      bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar* owner, gpointer self) noexcept {
        static_cast<Tray*>(self)->on_watcher_appeared(owner);
      },
      +[](GDBusConnection*, const gchar*, gpointer self) noexcept {
        auto* me = static_cast<Tray*>(self);
        me->registered_with_.clear();
        me->registering_with_.clear();
      },
      tray.get(), nullptr);
  return tray;
}

Tray::~Tray() {
  // Cancel first: a pending RegisterStatusNotifierItem callback then sees the cancelled error and
  // returns before touching this freed Tray.
  g_cancellable_cancel(cancel_.get());
  if (watcher_watch_ != 0) g_bus_unwatch_name(watcher_watch_);
  if (menu_object_ != 0) g_dbus_connection_unregister_object(bus_.get(), menu_object_);
  if (item_object_ != 0) g_dbus_connection_unregister_object(bus_.get(), item_object_);
  // The popup is destroyed here, so its items and their activate handlers, which point at this
  // Tray, go with it.
  if (popup_) gtk_widget_destroy(popup_.get());
}

void Tray::on_watcher_appeared(const std::string& owner) {
  // registering_with_ marks the call in flight, so a late reply meant for an earlier owner is
  // recognised and ignored.
  registered_with_.clear();
  registering_with_ = owner;
  // The watcher learns our bus name from the call itself; the path says where the item is.
  struct Pending {
    Tray* tray;
    std::string owner;
  };
  g_dbus_connection_call(
      bus_.get(), owner.c_str(), kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", kItemPath), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancel_.get(),
      +[](GObject* bus, GAsyncResult* result, gpointer data) noexcept {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GErrorSlot error;
        GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
        // Cancelled: the tray is gone.
        if (error && g_error_matches(*error.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        Tray* tray = pending->tray;
        if (tray->registering_with_ != pending->owner) return;  // a newer watcher took over
        tray->registering_with_.clear();
        if (reply) {
          tray->registered_with_ = pending->owner;
        } else {
          g_message("the tray did not take the icon: %s", error.message());
        }
      },
      new Pending{this, owner});
}

bool Tray::shown() {
  if (!bus_) return false;
  // Asks the bus daemon who owns the watcher name at this moment. The call blocks for up to
  // kBusTimeoutMs.
  GVariantPtr owner_reply(g_dbus_connection_call_sync(
      bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetNameOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(s)"),
      G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr));
  if (!owner_reply) return false;  // no watcher
  const gchar* owner = nullptr;
  g_variant_get(owner_reply.get(), "(&s)", &owner);
  // The comparisons are of text. A registration still in flight counts as shown. A watcher never
  // asked, or one that refused the item, means not shown.
  if (owner != registered_with_ && owner != registering_with_) return false;

  GVariantPtr host_reply(g_dbus_connection_call_sync(
      bus_.get(), owner, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr));
  if (!host_reply) return true;  // a watcher that doesn't say: it has taken the item
  GVariant* value = nullptr;
  g_variant_get(host_reply.get(), "(v)", &value);
  GVariantPtr held(value);
  // A value that is not a boolean counts as shown; otherwise the watcher's flag decides.
  return !g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(value);
}

void Tray::on_item_method(const std::string& method, GVariant* params,
                          GDBusMethodInvocation* invocation) {
  // The empty reply goes out before any callback runs, and Scroll or an unknown method also gets
  // it.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (method == "Activate" || method == "SecondaryActivate") {
    // Activate becomes a left-button event and SecondaryActivate a middle-button event.
    const TrayIconEvent event{
        method == "Activate" ? TrayIconEvent::Button::Left : TrayIconEvent::Button::Middle, true};
    if (config_.on_icon_event) config_.on_icon_event(event);
  } else if (method == "ContextMenu") {
    gint x = 0;
    gint y = 0;
    g_variant_get(params, "(ii)", &x, &y);
    pop_up_menu(x, y);
  }
}

// Each name gets a new floating value, except IconPixmap, which returns a new reference to the
// stored array. An unknown name gives nullptr.
GVariant* Tray::item_property(const std::string& property) const {
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string(kItemId);
  // Trays without tooltips show the title instead.
  if (property == "Title") return g_variant_new_string(config_.tooltip.c_str());
  if (property == "Status") return g_variant_new_string("Active");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconThemePath") return g_variant_new_string("");
  if (property == "Menu") return g_variant_new_object_path(kMenuPath);
  if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (property == "IconName") return g_variant_new_string(icon_name_.c_str());
  if (property == "IconPixmap") return g_variant_ref(icon_pixmaps_.get());
  if (property == "OverlayIconName" || property == "AttentionIconName" ||
      property == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return no_pixmaps();
  if (property == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), config_.tooltip.c_str(), "");
  }
  return nullptr;
}

void Tray::on_menu_method(const std::string& method, GVariant* params,
                          GDBusMethodInvocation* invocation) {
  // Valid ids run from 0 to count. With three items, ids 1 to 3 map to config_.items[0] to
  // config_.items[2], and any other id is unknown.
  const int count = static_cast<int>(config_.items.size());
  // Id 0 is the root; the items follow from 1 in menu order.
  const auto properties = [this](int id, GVariant* names) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
    // A value that is not added is still floating, so it is sunk and released here; otherwise it
    // would leak.
    const auto add = [&](const char* name, GVariant* value) {
      if (wanted(names, name)) {
        g_variant_builder_add(&props, "{sv}", name, value);
      } else {
        g_variant_unref(g_variant_ref_sink(value));
      }
    };
    if (id == 0) {
      add("children-display", g_variant_new_string("submenu"));
    } else {
      add("label", g_variant_new_string(menu_label(config_.items[id - 1].text).c_str()));
      add("enabled", g_variant_new_boolean(TRUE));
      add("visible", g_variant_new_boolean(TRUE));
    }
    // Returns a floating a{sv}, which the `@a{sv}` slots of g_variant_new and the builders take
    // over.
    return g_variant_builder_end(&props);
  };
  const auto unknown = [invocation](int id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no menu item %d", id);
  };

  if (method == "GetLayout") {
    gint parent = 0;
    gint depth = 0;
    GVariant* names = nullptr;
    g_variant_get(params, "(ii@as)", &parent, &depth, &names);
    GVariantPtr held(names);
    // Only the root has children, so asking for an item gives just that item with no children.
    if (parent < 0 || parent > count) return unknown(parent);
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // Depth 0 asks for the root alone. Any other depth lists every item, each with an empty child
    // list, since the menu is flat.
    if (parent == 0 && depth != 0) {
      for (int id = 1; id <= count; ++id) {
        g_variant_builder_add(
            &children, "v",
            g_variant_new("(i@a{sv}@av)", id, properties(id, names),
                          g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0)));
      }
    }
    // Passing &children makes g_variant_new end that builder. The revision is always
    // kMenuRevision.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u(i@a{sv}av))", kMenuRevision, parent,
                                                        properties(parent, names), &children));
  } else if (method == "GetGroupProperties") {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(params, "(@ai@as)", &ids, &names);
    GVariantPtr held_ids(ids);
    GVariantPtr held_names(names);
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    // In the order asked, unknown ids left out; no ids asks for all.
    std::vector<gint32> asked;
    for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
      gint32 id = 0;
      g_variant_get_child(ids, i, "i", &id);
      asked.push_back(id);
    }
    // For three items, an empty id list becomes 0,1,2,3, the root included.
    if (asked.empty()) {
      for (int id = 0; id <= count; ++id) asked.push_back(id);
    }
    for (const gint32 id : asked) {
      if (id >= 0 && id <= count) {
        g_variant_builder_add(&result, "(i@a{sv})", id, properties(id, names));
      }
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
  } else if (method == "GetProperty") {
    gint id = 0;
    const gchar* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    if (id < 0 || id > count) return unknown(id);
    // A one-name list makes properties() build just that entry, so a name the item lacks leaves
    // the dictionary empty and the lookup returns null.
    const char* one[] = {name, nullptr};
    GVariantPtr names(g_variant_ref_sink(g_variant_new_strv(one, 1)));
    GVariantPtr props(g_variant_ref_sink(properties(id, names.get())));
    GVariant* value = g_variant_lookup_value(props.get(), name, nullptr);
    if (value == nullptr) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no property %s", name);
      return;
    }
    // g_variant_new takes its own reference to the value for "v", so the reference from
    // g_variant_lookup_value is released after it.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (method == "Event") {
    gint id = 0;
    const gchar* event = nullptr;
    // The two nullptr arguments skip the event's data and timestamp.
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    if (id < 0 || id > count) return unknown(id);
    const bool clicked = g_strcmp0(event, "clicked") == 0;
    // Answer first: the item may end the process.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // choose() ignores the root, so a click on id 0 does nothing.
    if (clicked) choose(id);
  } else if (method == "EventGroup") {
    GVariant* events = nullptr;
    g_variant_get(params, "(@a(isvu))", &events);
    GVariantPtr held(events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    std::vector<int> chosen;
    GVariantIter iter;
    g_variant_iter_init(&iter, events);
    gint id = 0;
    const gchar* event = nullptr;
    // Out-of-range ids go into idErrors while the rest are still handled. Clicks are collected and
    // acted on only after the reply, for the same reason as in Event.
    while (g_variant_iter_next(&iter, "(i&svu)", &id, &event, nullptr, nullptr)) {
      if (id < 0 || id > count) {
        g_variant_builder_add(&errors, "i", id);
      } else if (g_strcmp0(event, "clicked") == 0) {
        chosen.push_back(id);
      }
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    for (int each : chosen) choose(each);
  } else if (method == "AboutToShow") {
    // The layout never changes, so no update is ever needed.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (method == "AboutToShowGroup") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method.c_str());
  }
}

// Returns false for the root or any id past the items. Item n maps to config_.items[n-1].
bool Tray::choose(int menu_id) {
  if (menu_id < 1 || menu_id > static_cast<int>(config_.items.size())) return false;
  if (config_.on_item) config_.on_item(config_.items[menu_id - 1].id);
  return true;
}

void Tray::pop_up_menu(int x, int y) {
  // The popup is built on the first request and reused. Each item keeps its id as object data, so
  // the activate handler needs only the widget and this Tray.
  if (!popup_) {
    popup_ = adopt_floating(gtk_menu_new());
    for (const TrayMenuItem& item : config_.items) {
      GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
      g_object_set_data_full(G_OBJECT(widget), kMenuItemIdKey, g_strdup(item.id.c_str()), g_free);
      g_signal_connect(
          widget, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer self) noexcept {
            auto* me = static_cast<Tray*>(self);
            const auto* id =
                static_cast<const char*>(g_object_get_data(G_OBJECT(chosen), kMenuItemIdKey));
            if (id != nullptr && me->config_.on_item) me->config_.on_item(id);
          }),
          this);
      gtk_menu_shell_append(GTK_MENU_SHELL(popup_.get()), widget);
    }
    gtk_widget_show_all(popup_.get());
  }
  // The call carries no input event of ours: the menu opens at the point the tray gives, on the
  // screen, as for a right button released there (the menu takes its pointer from that event).
  GdkScreen* screen = gdk_screen_get_default();
  GdkWindow* root = screen != nullptr ? gdk_screen_get_root_window(screen) : nullptr;
  if (root == nullptr) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(root));
  GdkEvent* release = gdk_event_new(GDK_BUTTON_RELEASE);
  release->button.window = GDK_WINDOW(g_object_ref(root));
  release->button.send_event = TRUE;
  release->button.time = GDK_CURRENT_TIME;
  release->button.button = GDK_BUTTON_SECONDARY;
  release->button.x_root = x;
  release->button.y_root = y;
  if (seat != nullptr) gdk_event_set_device(release, gdk_seat_get_pointer(seat));
  // A 1x1 rectangle with both gravities north-west anchors the menu's top-left corner at the point
  // the tray gave.
  const GdkRectangle at{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(popup_.get()), root, &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, release);
  gdk_event_free(release);  // also drops the window's reference
}

}  // namespace dz::gtk
