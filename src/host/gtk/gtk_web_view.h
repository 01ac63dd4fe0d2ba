// The application's web view: serves the embedded assets under the app scheme, injects the bridge
// script, routes its messages to the CommandHandler and answers them, keeps the page inside the
// app scheme, and shows the page's desktop notifications. UI thread only, except the reply path
// (see command_reply.h), which hops back to the UI thread through `post_to_ui`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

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

  bool showing_app_page() const;
  void serve(WebKitURISchemeRequest* request);
  void receive(JSCValue* value, WebKitScriptMessageReply* reply);

  Host& host_;
  const HostOptions& options_;
  PostToUi post_to_ui_;
  GDBusConnection* bus_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitSettings> settings_;
  GObjectPtr<WebKitWebView> view_;
  std::shared_ptr<PendingReplies> pending_;
};

}  // namespace dz::gtk
