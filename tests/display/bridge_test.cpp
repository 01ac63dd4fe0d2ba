// The GTK host with a test page, driven through the real bridge script: what the page sees of the
// host object, the answers of the command bridge, and the app scheme's pages. Needs a display.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string_view>
#include <thread>

#include "app/app_context.h"
#include "child_processes.h"
#include "fake_bus_service.h"
#include "host/host.h"
#include "support/sandbox.h"

namespace dz::embedded {
extern const EmbeddedFileSet bridge_page;  // generated from tests/display/bridge_page
}

namespace dz {
namespace {

using nlohmann::json;

// Answers the test page: its scenario, a few commands with known behaviour, and its report.
class PageHandler final : public CommandHandler {
 public:
  explicit PageHandler(std::string scenario) : scenario_(std::move(scenario)) {}

  bool handle(CommandCall& call) override {
    if (call.name == "scenario") {
      call.reply.resolve(scenario_);
    } else if (call.name == "echo") {
      call.reply.resolve(call.args);
    } else if (call.name == "fail") {
      call.reply.reject("Download not found");
    } else if (call.name == "later") {
      // Answered from another thread after a random delay, so answers come back out of order.
      const int delay = std::uniform_int_distribution<int>(0, 20)(random_);
      std::thread([reply = call.reply, n = call.args.value("n", json()), delay] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        reply.resolve(n);
      }).detach();
    } else if (call.name == "twice") {
      call.reply.resolve("first");
      call.reply.resolve("second");
    } else if (call.name == "drop") {
      // Nothing: the reply goes away unanswered when the call does.
    } else if (call.name == "notify_me") {
      // From another thread, as the core's troubles come.
      std::thread([h = host, detail = call.args.value("detail", std::string())] {
        h->notify_page("later", detail);
      }).join();
      call.reply.resolve(true);
    } else if (call.name == "report") {
      report = call.args;
      call.reply.resolve(true);
      if (host != nullptr) exit_once_settled();
    } else {
      return false;
    }
    return true;
  }

  Host* host = nullptr;
  std::optional<json> report;
  // What must hold before the host ends once the page has reported: what the page set going
  // (a notification, a write to its storage) may still be on its way then.
  std::function<bool()> settled;
  guint settle_source = 0;  // the pending check, if any

 private:
  void exit_once_settled() {
    if (!settled || settled()) {
      host->exit(0);
      return;
    }
    settle_source = g_timeout_add(
        20,
        +[](gpointer self) -> gboolean {
          auto* me = static_cast<PageHandler*>(self);
          if (!me->settled()) return G_SOURCE_CONTINUE;
          me->settle_source = 0;
          me->host->exit(0);
          return G_SOURCE_REMOVE;
        },
        this);
  }

  std::string scenario_;
  std::mt19937 random_{7};
};

// Runs the page with one scenario until it reports and `settled` holds (or 60 s pass), and
// answers its report. `at_start` runs when the event loop has started, before the page has loaded.
json run_page(const std::string& scenario, const std::filesystem::path& web_dir,
              std::function<bool()> settled = {}, const std::function<void(Host&)>& at_start = {}) {
  PageHandler handler(scenario);
  handler.settled = std::move(settled);
  HostOptions options;
  options.window = WindowConfig{"main", "bridge test", 800, 600, 400, 300, "index.html"};
  options.assets = &embedded::bridge_page;
  options.content_security_policy = build_app_context().content_security_policy;
  options.web_data_dir = web_dir / "data";
  options.web_cache_dir = web_dir / "cache";
  options.commands = &handler;
  guint timeout = 0;
  options.on_started = [&](Host& host) {
    handler.host = &host;
    if (at_start) at_start(host);
    timeout = g_timeout_add_seconds(
        60,
        +[](gpointer h) -> gboolean {
          static_cast<Host*>(h)->exit(2);
          return G_SOURCE_REMOVE;
        },
        &host);
  };
  const Result<int> ran = run_host(std::move(options));
  if (timeout != 0 && ran && *ran == 0) g_source_remove(timeout);  // it has not fired
  if (handler.settle_source != 0) g_source_remove(handler.settle_source);
  EXPECT_TRUE(ran);
  if (ran) {
    EXPECT_EQ(*ran, 0) << (handler.report ? "what the page set going did not settle within 60 s"
                                          : "the page did not report within 60 s");
  }
  return handler.report.value_or(json::object());
}

// Whether the page's local storage on disk (WebKit's SQLite file and its write-ahead log) holds
// `key` with `value`: WebKit writes the value as UTF-16 and the key as text of either width.
bool stored_on_disk(const std::filesystem::path& web_dir, std::string_view key,
                    std::string_view value) {
  const auto utf16 = [](std::string_view ascii) {
    std::string out;
    for (const char c : ascii) out += {c, '\0'};
    return out;
  };
  std::string bytes;
  std::error_code error;
  for (std::filesystem::directory_iterator it(web_dir / "data" / "localstorage", error), end;
       !error && it != end; it.increment(error)) {
    std::ifstream in(it->path(), std::ios::binary);
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return (bytes.find(key) != std::string::npos || bytes.find(utf16(key)) != std::string::npos) &&
         bytes.find(utf16(value)) != std::string::npos;
}

class BridgeTest : public ::testing::Test {
 protected:
  // The host's WebKit processes write into the sandbox for a moment after the page is gone; they
  // end once the main loop has handed on the web context's end.
  void TearDown() override {
    EXPECT_TRUE(test::children_ended(std::chrono::seconds(30), [] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
    })) << "WebKit's processes still run 30 s after the page";
  }

  test::Sandbox sandbox_;
};

TEST_F(BridgeTest, HostObjectExistsBeforePageScriptsAndIsFrozen) {
  const json r = run_page("bridge", sandbox_.path());
  EXPECT_EQ(r.value("hostedAtStart", false), true);
  EXPECT_EQ(r.value("hostFrozen", false), true);
  EXPECT_EQ(r.value("inlineScriptRan", true), false) << "the policy refuses inline scripts";
}

TEST_F(BridgeTest, RoundTripsAnswerEveryCallOnceWithJsonValuesOrErrorTexts) {
  const json r = run_page("bridge", sandbox_.path());
  const json tricky = {
      {"text", "</script><script>window.injected = true</script>"},
      {"quote", "'); window.injected = true; //\"\\`${window.injected = true}"},
      {"unicode", std::string("\u03a9 \xf0\x9f\x98\x80 \u2028 \0 end", 17)},
      {"nested", {{"a", {1, nullptr, true, 1.5, 0, 1e300}}}},
  };
  EXPECT_EQ(r["echo"], (json{{"ok", true}, {"value", tricky}}));
  EXPECT_EQ(r["echoOmittedArgs"], (json{{"ok", true}, {"value", json::object()}}));
  EXPECT_EQ(r["echoUndefinedKey"], (json{{"ok", true}, {"value", {{"id", "x"}}}}));
  EXPECT_EQ(r["fail"], (json{{"ok", false}, {"error", "Download not found"}, {"type", "string"}}));
  EXPECT_EQ(r["unknown"],
            (json{{"ok", false}, {"error", "command Echo not found"}, {"type", "string"}}));
  EXPECT_EQ(r["later"], (json{{"ok", true}, {"value", 42}}));
  EXPECT_EQ(r["twice"], (json{{"ok", true}, {"value", "first"}}));
  EXPECT_EQ(
      r["drop"],
      (json{{"ok", false}, {"error", "command drop ended without an answer"}, {"type", "string"}}));
  EXPECT_EQ(r["unserializable"]["ok"], false);
  EXPECT_EQ(r["unserializable"]["type"], "string");
  // The unparsed hand-over gives the envelope's text exactly as the host wrote it.
  EXPECT_EQ(r["raw"],
            (json{{"ok", true}, {"value", "{\"ok\":true,\"value\":{\"a\":[1,\"\u03a9\"]}}"}}));
  EXPECT_EQ(r["rawFail"],
            (json{{"ok", true}, {"value", R"({"ok":false,"error":"Download not found"})"}}));
  EXPECT_EQ(r.value("concurrentInOrder", false), true);
  EXPECT_EQ(r.value("injected", true), false);
}

TEST_F(BridgeTest, AppSchemeServesPagesWithThePolicyAndKeepsThePage) {
  const json r = run_page("page", sandbox_.path());
  SCOPED_TRACE(r.dump());
  EXPECT_EQ(r.value("href", ""), "dirozadorira://localhost/index.html");
  EXPECT_EQ(r.value("stayed", false), true) << "navigation away from the app scheme is refused";
  EXPECT_EQ(r.value("missingStatus", 0), 404);
  EXPECT_EQ(r["pageType"], "text/html");
  EXPECT_EQ(r["pagePolicy"], build_app_context().content_security_policy);
  EXPECT_EQ(r["scriptType"], "text/javascript");
  EXPECT_TRUE(r["scriptPolicy"].is_null());
  EXPECT_EQ(r.value("notificationPermission", ""), "granted");
}

TEST_F(BridgeTest, ModuleWorkerRunsFromTheAppSchemeAndTakesTextAndHandedOverBytes) {
  const json r = run_page("worker", sandbox_.path());
  SCOPED_TRACE(r.dump());
  EXPECT_EQ(r["scriptType"], "text/javascript");
  EXPECT_EQ(r["answers"], (json{"text \u03a9", "bytes \u03a9"}));
  EXPECT_EQ(r.value("bytesHandedOver", false), true);
}

TEST_F(BridgeTest, NotificationsReachTheDesktopAsPlainText) {
  test::FakeNotificationServer daemon;
  ASSERT_TRUE(daemon.owns_name());
  EXPECT_EQ(run_page("notify", sandbox_.path(), [&] { return !daemon.received().empty(); })
                .value("permission", ""),
            "granted");
  const auto received = daemon.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].app_name, "DiroZadorira");
  EXPECT_EQ(received[0].summary, "Download complete");
  EXPECT_EQ(received[0].body, "&lt;b&gt;movie.mkv&lt;/b&gt; &amp; &quot;more&quot; &apos;x&apos;");
}

TEST_F(BridgeTest, HostNoticesReachThePageOnceInOrderAsPlainText) {
  const std::string tricky = "</script><script>window.injected = true</script> '\"` \u03a9";
  const json r = run_page("notices", sandbox_.path(), {}, [&](Host& host) {
    host.notify_page("list_set_aside",
                     "/home/u/.local/share/DiroZadorira/downloads_state.json.bak");
    host.notify_page("settings_set_aside", tricky);
  });
  SCOPED_TRACE(r.dump());
  // (Pairs spelled as arrays: nlohmann would read a list of pairs as an object.)
  EXPECT_EQ(
      r["received"],
      json::array({json::array({"list_set_aside",
                                "/home/u/.local/share/DiroZadorira/downloads_state.json.bak"}),
                   json::array({"settings_set_aside", tricky}),
                   json::array({"later", "\u03a9 reason"})}));
  EXPECT_EQ(r["afterStopping"], json::array()) << "each notice reaches the page once";
  EXPECT_EQ(r.value("injected", true), false);
}

TEST_F(BridgeTest, LocalStorageSurvivesARestart) {
  // The page's write reaches the disk a moment after the change; the host stays until it has.
  EXPECT_EQ(run_page("storageWrite", sandbox_.path(),
                     [&] { return stored_on_disk(sandbox_.path(), "qivo_theme", "dark"); })
                .value("written", ""),
            "dark");
  EXPECT_EQ(run_page("storageRead", sandbox_.path()).value("read", ""), "dark");
}

}  // namespace
}  // namespace dz
