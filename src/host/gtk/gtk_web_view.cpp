#include "host/gtk/gtk_web_view.h"

#include <libsoup/soup.h>

#include <optional>
#include <string_view>

#include "host/asset_server.h"
#include "host/bridge_router.h"
#include "host/dropped_file.h"

namespace dz::embedded {
extern const EmbeddedFileSet bridge_script;  // generated from gtk/bridge.js
}

namespace dz::gtk {

namespace {

constexpr const char* kBridgeChannel = "dirozadorira";

bool is_app_uri(std::string_view uri) {
  const std::string_view origin = kAppOrigin;
  return uri.substr(0, origin.size()) == origin &&
         (uri.size() == origin.size() || uri[origin.size()] == '/');
}

bool is_web_uri(const char* uri) {
  GCharPtr scheme(g_uri_parse_scheme(uri));
  return scheme && (g_ascii_strcasecmp(scheme.get(), "http") == 0 ||
                    g_ascii_strcasecmp(scheme.get(), "https") == 0);
}

void open_in_browser(const char* uri) {
  GdkDisplay* display = gdk_display_get_default();
  auto launch =
      adopt(display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr);
  GErrorSlot error;
  g_app_info_launch_default_for_uri(uri, launch.get(), error.out());
  if (error) g_warning("could not open %s: %s", uri, error.message());
}

// Whether the web process can draw with a GPU: a DRM render node to draw on, and Mesa not told to
// draw in software.
bool gpu_available() {
  const char* software = g_getenv("LIBGL_ALWAYS_SOFTWARE");
  if (software != nullptr && *software != '\0' && g_strcmp0(software, "0") != 0) return false;
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (dir == nullptr) return false;
  bool found = false;
  for (const char* name = g_dir_read_name(dir); name != nullptr && !found;
       name = g_dir_read_name(dir)) {
    found = g_str_has_prefix(name, "renderD");
  }
  g_dir_close(dir);
  return found;
}

// The first dropped local file, kept on the drag context from the moment WebKit asks for the
// drag's URI list until the drop.
constexpr const char* kDroppedFileKey = "dirozadorira-dropped-file";

// The path of the first local file among the URIs of a text/uri-list selection, or empty.
std::string first_local_file(GtkSelectionData* data) {
  gchar** uris = gtk_selection_data_get_uris(data);
  std::string found;
  for (gchar** uri = uris; uri != nullptr && *uri != nullptr && found.empty(); ++uri) {
    gchar* host = nullptr;
    GCharPtr path(g_filename_from_uri(*uri, &host, nullptr));
    GCharPtr owned_host(host);
    if (path && (host == nullptr || g_ascii_strcasecmp(host, "localhost") == 0)) found = path.get();
  }
  g_strfreev(uris);
  return found;
}

// Text as the page's File.text() would read it, fit for a GVariant string: NUL bytes and
// invalid UTF-8 become U+FFFD.
std::string page_text(std::string_view bytes) {
  std::string no_nul;
  no_nul.reserve(bytes.size());
  for (const char c : bytes) {
    if (c == '\0') {
      no_nul += "\xEF\xBF\xBD";
    } else {
      no_nul += c;
    }
  }
  GCharPtr valid(g_utf8_make_valid(no_nul.data(), static_cast<gssize>(no_nul.size())));
  return valid.get();
}

// One dropped file on its way from the disk to the page.
struct DroppedFileRead {
  AppWebView* view;
  std::string path;
  std::string name;
  int x;
  int y;
  std::optional<std::string> bytes;  // filled on the worker thread
};

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* r) const { webkit_script_message_reply_unref(r); }
};
using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

}  // namespace

// Replies waiting for their command's answer, keyed by a number that the answer carries back to
// the UI thread. Touched on the UI thread only.
//
// An answer is made in the script context of the message it answers: a JavaScript context of our
// own in this process would disturb WebKit's (loads stall), so none is ever created.
struct AppWebView::PendingReplies {
  struct Pending {
    ReplyPtr reply;
    GObjectPtr<JSCContext> context;
  };
  std::unordered_map<std::uint64_t, Pending> replies;
  std::uint64_t next_id = 1;

  void answer(std::uint64_t id, const std::string& envelope) {
    const auto it = replies.find(id);
    if (it == replies.end()) return;
    auto value = adopt(jsc_value_new_string(it->second.context.get(), envelope.c_str()));
    webkit_script_message_reply_return_value(it->second.reply.get(), value.get());
    replies.erase(it);
  }
};

AppWebView::AppWebView(Host& host, const HostOptions& options, PostToUi post_to_ui,
                       GDBusConnection* session_bus)
    : host_(host),
      options_(options),
      post_to_ui_(std::move(post_to_ui)),
      bus_(session_bus),
      pending_(std::make_shared<PendingReplies>()),
      cancellable_(adopt(g_cancellable_new())) {
  context_ = adopt(
      compat::new_persistent_context(options.web_data_dir.c_str(), options.web_cache_dir.c_str()));
  webkit_web_context_register_uri_scheme(context_.get(), kAppScheme, &AppWebView::on_scheme_request,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  g_signal_connect(context_.get(), "initialize-notification-permissions",
                   G_CALLBACK(&AppWebView::on_initialize_notification_permissions), this);

  content_ = adopt(webkit_user_content_manager_new());
  std::string script;
  if (const EmbeddedFile* shim = find_embedded_file(embedded::bridge_script, "/bridge.js")) {
    decode_embedded_file(embedded::bridge_script, *shim, script);
  }
  const std::string app_pages = std::string(kAppOrigin) + "/*";
  const char* allow[] = {app_pages.c_str(), nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_.get(), user_script);
  webkit_user_script_unref(user_script);
  compat::register_reply_channel(content_.get(), kBridgeChannel);
  const std::string signal = std::string(compat::kReplyMessageSignal) + "::" + kBridgeChannel;
  g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(&AppWebView::on_message), this);

  settings_ = adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings_.get(), FALSE);
  webkit_settings_set_enable_javascript(settings_.get(), TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings_.get(), FALSE);
  webkit_settings_set_enable_webgl(settings_.get(), TRUE);
  // Without a GPU, WebKit's compositor draws every frame of the whole window with a software GL:
  // one small pulsing dot then cost the web process several cores, and each step of it a large
  // share of one. Painted in software instead, a change repaints only its own pixels, the web
  // process holds about 40 % less memory, and WebGL still draws (read back into the page). With
  // a GPU the compositor's work is the GPU's, and WebGL needs no read back: WebKit's own choice
  // stays.
  if (!gpu_available()) {
    webkit_settings_set_hardware_acceleration_policy(settings_.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  view_ = adopt_floating(compat::new_web_view(context_.get(), content_.get(), settings_.get()));
  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(&AppWebView::on_decide_policy), this);
  g_signal_connect(view_.get(), "permission-request",
                   G_CALLBACK(&AppWebView::on_permission_request), this);
  g_signal_connect(view_.get(), "show-notification", G_CALLBACK(&AppWebView::on_show_notification),
                   this);
  // Ahead of WebKit's own handlers: they see a dropped file's URI list first and may take the drop.
  g_signal_connect(view_.get(), "drag-data-received",
                   G_CALLBACK(&AppWebView::on_drag_data_received), this);
  g_signal_connect(view_.get(), "drag-drop", G_CALLBACK(&AppWebView::on_drag_drop), this);
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(&AppWebView::on_load_changed), this);
  g_signal_connect(view_.get(), "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                  gpointer) noexcept -> gboolean {
                     g_warning("could not load %s: %s", uri, error->message);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(
      view_.get(), "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) noexcept {
        g_warning("the web process ended (reason %d)", static_cast<int>(reason));
      }),
      nullptr);
}

AppWebView::~AppWebView() {
  g_cancellable_cancel(cancellable_.get());
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  g_signal_handlers_disconnect_by_data(context_.get(), this);
}

void AppWebView::load_page() {
  const std::string uri = std::string(kAppOrigin) + "/" + options_.window.page;
  webkit_web_view_load_uri(view_.get(), uri.c_str());
}

void AppWebView::notify(const std::string& kind, const std::string& detail) {
  if (page_loaded_) {
    deliver_notice(kind, detail);
  } else {
    held_notices_.emplace_back(kind, detail);
  }
}

void AppWebView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept {
  auto* me = static_cast<AppWebView*>(self);
  if (event != WEBKIT_LOAD_FINISHED || !me->showing_app_page()) return;
  me->page_loaded_ = true;
  for (const auto& [kind, detail] : std::exchange(me->held_notices_, {})) {
    me->deliver_notice(kind, detail);
  }
}

// The page's bridge keeps the notice until the page listens for notices.
void AppWebView::deliver_notice(const std::string& kind, const std::string& detail) {
  if (!showing_app_page()) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "kind", g_variant_new_string(page_text(kind).c_str()));
  g_variant_builder_add(&args, "{sv}", "detail", g_variant_new_string(page_text(detail).c_str()));
  webkit_web_view_call_async_javascript_function(view_.get(), "__DZ_NOTICE__(kind, detail);", -1,
                                                 g_variant_builder_end(&args), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

bool AppWebView::showing_app_page() const {
  const char* uri = webkit_web_view_get_uri(view_.get());
  return uri != nullptr && is_app_uri(uri);
}

void AppWebView::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  static const EmbeddedFileSet kNoAssets{};
  const EmbeddedFileSet& assets = options_.assets ? *options_.assets : kNoAssets;
  // Another host under the app scheme names nothing.
  const AssetResponse asset =
      (uri != nullptr && is_app_uri(uri))
          ? serve_asset(assets, path ? path : "/", options_.content_security_policy)
          : serve_asset(kNoAssets, "/", "");

  GBytes* bytes = g_bytes_new(asset.body.data(), asset.body.size());
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(asset.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), asset.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The content type also as a header, where the page's fetch() can read it.
  soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
  for (const auto& [name, value] : asset.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes `headers`
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void AppWebView::receive(JSCValue* value, WebKitScriptMessageReply* reply) {
  if (!showing_app_page() || options_.commands == nullptr) {
    webkit_script_message_reply_return_error_message(reply, "no host for this page");
    return;
  }
  std::string text;
  if (jsc_value_is_string(value)) {
    GCharPtr raw(jsc_value_to_string(value));
    if (raw) text = raw.get();
  }
  const std::uint64_t id = pending_->next_id++;
  webkit_script_message_reply_ref(reply);
  pending_->replies.emplace(
      id, PendingReplies::Pending{ReplyPtr(reply), retain(jsc_value_get_context(value))});

  std::weak_ptr<PendingReplies> pending = pending_;
  PostToUi post = post_to_ui_;
  route_bridge_message(text, host_, *options_.commands, [pending, post, id](std::string envelope) {
    post([pending, id, envelope = std::move(envelope)] {
      if (auto p = pending.lock()) p->answer(id, envelope);
    });
  });
}

void AppWebView::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) noexcept {
  static_cast<AppWebView*>(self)->serve(request);
}

gboolean AppWebView::on_message(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer self) noexcept {
  static_cast<AppWebView*>(self)->receive(value, reply);
  return TRUE;
}

gboolean AppWebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) noexcept {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr) {
    webkit_policy_decision_ignore(decision);
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // The app never leaves its own pages: a link, a dropped file or a script can't take it away.
    if (is_app_uri(uri)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
  } else {
    // New windows: web addresses go to the user's browser, everything else nowhere.
    webkit_policy_decision_ignore(decision);
    if (is_web_uri(uri)) open_in_browser(uri);
  }
  return TRUE;
}

// The program's own page may show notifications and read the clipboard (its paste button);
// everything else, and any other page, is refused.
gboolean AppWebView::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                           gpointer self) noexcept {
  const bool wanted = WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) ||
                      compat::is_clipboard_read_request(request);
  if (wanted && static_cast<AppWebView*>(self)->showing_app_page()) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

gboolean AppWebView::on_show_notification(WebKitWebView*, WebKitNotification* notification,
                                          gpointer self) noexcept {
  auto* me = static_cast<AppWebView*>(self);
  if (me->bus_ == nullptr || !me->showing_app_page()) return TRUE;
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  // Notification servers read the body as markup; the page's text is plain.
  GCharPtr escaped(g_markup_escape_text(body ? body : "", -1));
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("dirozadorira"));
  g_dbus_connection_call(
      me->bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", "DiroZadorira", 0u, "dirozadorira", title ? title : "",
                    escaped.get(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  return TRUE;
}

// WebKit hands a page no File for a dropped file, only its URL (and no navigation may follow
// from it). So a drop that carries local files is taken here: the first file is read and its text
// handed to the page as a drop of that file. Other drops (text, links) stay with WebKit. A drop
// only happens where the page accepted the drag, so the page's drop targets decide as before.
void AppWebView::on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint,
                                       GtkSelectionData* data, guint, guint, gpointer) noexcept {
  std::string path = first_local_file(data);
  if (path.empty()) return;
  g_object_set_data_full(G_OBJECT(context), kDroppedFileKey, g_strdup(path.c_str()), g_free);
}

gboolean AppWebView::on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                                  gpointer self) noexcept {
  auto* me = static_cast<AppWebView*>(self);
  const auto* path =
      static_cast<const char*>(g_object_get_data(G_OBJECT(context), kDroppedFileKey));
  if (path == nullptr || !me->showing_app_page()) return FALSE;
  const std::string file = path;
  gtk_drag_finish(context, TRUE, FALSE, time);
  me->hand_over_dropped_file(file, x, y);
  return TRUE;
}

// The file is read whole on one of GIO's worker threads, never on the UI thread.
void AppWebView::hand_over_dropped_file(const std::string& path, int x, int y) {
  GCharPtr name(g_filename_display_basename(path.c_str()));
  GTask* task = g_task_new(nullptr, cancellable_.get(), &AppWebView::on_dropped_file_read, nullptr);
  g_task_set_task_data(task, new DroppedFileRead{this, path, name.get(), x, y, std::nullopt},
                       [](gpointer data) { delete static_cast<DroppedFileRead*>(data); });
  g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
    auto* read = static_cast<DroppedFileRead*>(data);
    try {
      read->bytes = read_dropped_file(read->path);
    } catch (...) {
      read->bytes.reset();  // too large to hold: like a file that cannot be read
    }
    g_task_return_boolean(t, TRUE);
  });
  g_object_unref(task);  // the running task keeps its own reference
}

// Back on the UI thread. A file that is not a regular one or cannot be read is one without a link,
// which the page would ignore anyway; a view that has gone (cancelled) gets nothing.
void AppWebView::on_dropped_file_read(GObject*, GAsyncResult* result, gpointer) noexcept {
  GTask* task = G_TASK(result);
  GCancellable* cancellable = g_task_get_cancellable(task);
  if (cancellable != nullptr && g_cancellable_is_cancelled(cancellable)) return;
  auto* read = static_cast<DroppedFileRead*>(g_task_get_task_data(task));
  if (!read->bytes) return;
  read->view->deliver_dropped_file(read->name, *read->bytes, read->x, read->y);
}

void AppWebView::deliver_dropped_file(const std::string& name, std::string_view bytes, int x,
                                      int y) {
  if (!showing_app_page()) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "x", g_variant_new_int32(x));
  g_variant_builder_add(&args, "{sv}", "y", g_variant_new_int32(y));
  g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(page_text(name).c_str()));
  g_variant_builder_add(&args, "{sv}", "text", g_variant_new_string(page_text(bytes).c_str()));
  webkit_web_view_call_async_javascript_function(view_.get(), "__DZ_DROP_FILE__(x, y, name, text);",
                                                 -1, g_variant_builder_end(&args), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

void AppWebView::on_initialize_notification_permissions(WebKitWebContext* context,
                                                        gpointer) noexcept {
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(kAppOrigin);
  GList* allowed = g_list_append(nullptr, origin);
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free(allowed);
  webkit_security_origin_unref(origin);
}

}  // namespace dz::gtk
