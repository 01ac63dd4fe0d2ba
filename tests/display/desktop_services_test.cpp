// The GTK host's desktop services as the file commands use them: called on a command thread, they
// reach the desktop's file manager service on the session bus and never wait for the UI thread.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "fake_bus_service.h"
#include "host/host.h"
#include "support/sandbox.h"

namespace dz::embedded {
extern const EmbeddedFileSet bridge_page;  // generated from tests/display/bridge_page
}

namespace dz {
namespace {

constexpr const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/>"
    "</method>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/>"
    "</method>"
    "</interface></node>";

std::string uri_of(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri != nullptr ? uri : "";
  g_free(uri);
  return text;
}

// A file manager on the session bus that writes down what it was asked to show.
class FakeFileManager {
 public:
  FakeFileManager()
      : service_("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", kFileManagerXml,
                 [this](const std::string&, const std::string& method, GVariant* params) {
                   GVariantIter* uris = nullptr;
                   const gchar* startup = nullptr;
                   g_variant_get(params, "(as&s)", &uris, &startup);
                   const gchar* uri = nullptr;
                   std::lock_guard lock(mutex_);
                   while (g_variant_iter_next(uris, "&s", &uri)) shown_.emplace_back(method, uri);
                   g_variant_iter_free(uris);
                   return static_cast<GVariant*>(nullptr);
                 }) {}

  bool owns_name() const { return service_.owns_name(); }
  std::vector<std::pair<std::string, std::string>> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> shown_;
  test::FakeBusService service_;
};

TEST(DesktopServicesTest, FoldersAndFilesAreShownByTheFileManagerWhileTheUiThreadIsBusy) {
  FakeFileManager file_manager;
  ASSERT_TRUE(file_manager.owns_name());
  test::Sandbox box;
  const std::filesystem::path folder = box / "downloads";
  const std::filesystem::path file = folder / "a.iso";
  std::filesystem::create_directories(folder);

  struct Answers {
    Status folder;
    Status file;
  };
  std::optional<Answers> answers;
  HostOptions options;
  options.window = WindowConfig{"main", "desktop services test", 800, 600, 400, 300, "index.html"};
  options.assets = &embedded::bridge_page;
  options.content_security_policy = build_app_context().content_security_policy;
  options.web_data_dir = box / "web" / "data";
  options.web_cache_dir = box / "web" / "cache";
  options.on_started = [&](Host& host) {
    // The UI thread waits here for a command thread's requests: a service that needed the UI
    // thread would never answer. (Shared, so a thread left waiting keeps what it uses.)
    auto asked = std::make_shared<std::promise<Answers>>();
    std::future<Answers> answered = asked->get_future();
    std::thread([asked, &host, folder, file] {
      Answers a{host.open_folder(folder), host.reveal_file(file)};
      asked->set_value(std::move(a));
    }).detach();
    if (answered.wait_for(std::chrono::seconds(60)) == std::future_status::ready) {
      answers = answered.get();
    }
    host.exit(0);
  };
  const Result<int> ran = run_host(std::move(options));
  ASSERT_TRUE(ran);
  ASSERT_TRUE(answers) << "the desktop services waited for the UI thread";
  EXPECT_TRUE(answers->folder) << answers->folder.error();
  EXPECT_TRUE(answers->file) << answers->file.error();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ShowFolders", uri_of(folder)}, {"ShowItems", uri_of(file)}};
  EXPECT_EQ(file_manager.shown(), expected);
}

}  // namespace
}  // namespace dz
