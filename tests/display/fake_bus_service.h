// Stand-ins for desktop services on the session bus, inside the test process: each owns a
// well-known name and serves one interface at one object path from a thread of its own, the way
// the desktop's tray or notification daemon would.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace dz::test {

// The process's session-bus connection (a new reference).
GDBusConnection* session_bus();

// A synchronous call on the session bus; nullptr on failure (the error goes to the test log).
GVariant* call_bus(const std::string& name, const std::string& path, const char* interface,
                   const char* method, GVariant* params, const GVariantType* reply_type = nullptr);

class FakeBusService {
 public:
  // Answers a method call: the reply's parameters (a tuple; nullptr for none).
  using MethodHandler =
      std::function<GVariant*(const std::string& sender, const std::string& method, GVariant*)>;
  using PropertyHandler = std::function<GVariant*(const std::string& property)>;

  FakeBusService(std::string name, std::string path, std::string introspection_xml,
                 MethodHandler on_method, PropertyHandler on_property = nullptr);
  ~FakeBusService();
  FakeBusService(const FakeBusService&) = delete;
  FakeBusService& operator=(const FakeBusService&) = delete;

  bool owns_name() const { return owned_; }

 private:
  void serve();

  std::string name_, path_, xml_;
  MethodHandler on_method_;
  PropertyHandler on_property_;
  std::thread thread_;
  std::atomic<GMainLoop*> loop_{nullptr};
  std::atomic<bool> owned_{false};
};

// The tray: the StatusNotifier watcher that items register with. Reads and clicks the registered
// item's menu over the bus like a tray would.
class FakeTrayWatcher {
 public:
  FakeTrayWatcher();

  bool owns_name() const { return service_.owns_name(); }
  // The bus name and object path of the registered item, once one has registered.
  std::optional<std::pair<std::string, std::string>> item();
  std::string item_string(const char* property);
  // A property of the registered item (a new reference; nullptr when there is none).
  GVariant* item_property(const char* property);
  // Calls a method of the item with a point on the screen, as a tray does for a click on the icon:
  // "Activate" (left button), "SecondaryActivate" (middle), "ContextMenu" (right).
  void press(const char* method, int x = 0, int y = 0);

  struct MenuItem {
    int id = 0;
    std::string label;
    bool enabled = true;
    bool visible = true;
  };
  std::vector<MenuItem> menu();
  // Chooses the menu item with this label, as a click in the tray's menu does.
  void click(const std::string& label);

 private:
  std::mutex mutex_;
  std::optional<std::pair<std::string, std::string>> item_;
  FakeBusService service_;
};

// Whether some connection on the bus serves a StatusNotifierItem at the standard path (the program
// has put its tray icon on the bus, whether or not a watcher knows of it).
bool status_notifier_item_served();

// The notification daemon: records every Notify call.
class FakeNotificationServer {
 public:
  struct Notification {
    std::string app_name, app_icon, summary, body;
  };

  FakeNotificationServer();
  bool owns_name() const { return service_.owns_name(); }
  std::vector<Notification> received();

 private:
  std::mutex mutex_;
  std::vector<Notification> received_;
  FakeBusService service_;
};

}  // namespace dz::test
