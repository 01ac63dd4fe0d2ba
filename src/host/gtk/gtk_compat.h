// The one place that knows which GTK and WebKitGTK versions the back end is built against.
// Everything else in gtk/ calls these wrappers instead of testing versions itself.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// Script messages with replies and evaluate_javascript arrived in WebKitGTK 2.40.
#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "WebKitGTK 2.40 or newer is required (webkit2gtk-4.1)"
#endif

namespace dz::gtk::compat {

// A web view bound to its own context, content manager and settings.
inline WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                                   WebKitSettings* settings) {
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "user-content-manager", content, "settings", settings,
                                      nullptr));
}

// A context whose website data (local storage, caches) lives in the given folders.
inline WebKitWebContext* new_persistent_context(const char* data_dir, const char* cache_dir) {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);  // the context holds its own reference
  return context;
}

// Registers `name` as a message channel whose messages expect a reply, in the page's own world.
// The signal to connect is "script-message-with-reply-received::<name>".
inline bool register_reply_channel(WebKitUserContentManager* content, const char* name) {
  return webkit_user_content_manager_register_script_message_handler_with_reply(content, name,
                                                                                nullptr);
}

inline constexpr const char* kReplyMessageSignal = "script-message-with-reply-received";

// Whether `request` asks to let the page read the clipboard (navigator.clipboard.readText of a
// text another program put there). WebKitGTK before 2.42 asks no such permission.
inline bool is_clipboard_read_request(WebKitPermissionRequest* request) {
#if WEBKIT_CHECK_VERSION(2, 42, 0)
  return WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request);
#else
  (void)request;
  return false;
#endif
}

}  // namespace dz::gtk::compat
