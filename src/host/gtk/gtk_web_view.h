// The application's web view: serves the embedded assets under the app scheme, injects the bridge
// script, routes its messages to the CommandHandler and answers them, keeps the page inside the
// app scheme, shows the page's desktop notifications, and hands dropped files to the page. UI
// thread only, except the reply path (see command_reply.h), which hops back to the UI thread
// through `post_to_ui`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/gtk/gobject_ptr.h"
#include "host/gtk/gtk_compat.h"
#include "host/host.h"

namespace dz::gtk {

inline constexpr const char* kAppScheme = "dirozadorira";
inline constexpr const char* kAppOrigin = "dirozadorira://localhost";

class AppWebView {
 public:
  using PostToUi = std::function<void(std::function<void()>)>;

  // `session_bus` may be null (notifications are then dropped).
  // `host` receives the page's commands (see CommandCall::host).
  AppWebView(Host& host, const HostOptions& options, PostToUi post_to_ui,
             GDBusConnection* session_bus);
  ~AppWebView();
  AppWebView(const AppWebView&) = delete;
  AppWebView& operator=(const AppWebView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
  WebKitWebView* view() const { return view_.get(); }

  // Starts loading the window's page.
  void load_page();

  // Hands the page a notice for the user (Host::notify_page); held until the page has loaded.
  void notify(const std::string& kind, const std::string& detail);

 private:
  struct PendingReplies;

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) noexcept;
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self) noexcept;
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) noexcept;
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                        gpointer self) noexcept;
  static gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification,
                                       gpointer self) noexcept;
  static void on_initialize_notification_permissions(WebKitWebContext* context,
                                                     gpointer self) noexcept;
  static void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint x, gint y,
                                    GtkSelectionData* data, guint info, guint time,
                                    gpointer self) noexcept;
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer self) noexcept;
  static void on_dropped_file_read(GObject* source, GAsyncResult* result, gpointer) noexcept;

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept;

  bool showing_app_page() const;
  void deliver_notice(const std::string& kind, const std::string& detail);
  void serve(WebKitURISchemeRequest* request);
  void receive(JSCValue* value, WebKitScriptMessageReply* reply);
  // Reads the dropped file whole, off the UI thread, and hands its text to the page as a drop at
  // (x, y).
  void hand_over_dropped_file(const std::string& path, int x, int y);
  void deliver_dropped_file(const std::string& name, std::string_view bytes, int x, int y);

  Host& host_;
  const HostOptions& options_;
  PostToUi post_to_ui_;
  GDBusConnection* bus_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitSettings> settings_;
  GObjectPtr<WebKitWebView> view_;
  std::shared_ptr<PendingReplies> pending_;
  // Cancels file reads still running when the view goes.
  GObjectPtr<GCancellable> cancellable_;
  // Notices waiting for the page to load; each goes to the page once.
  bool page_loaded_ = false;
  std::vector<std::pair<std::string, std::string>> held_notices_;
};

}  // namespace dz::gtk
