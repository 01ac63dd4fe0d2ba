/*
 * Tests of the host used when no display exists: its desktop services and tray fail with "no
 * display", its folder picker answers cancelled from another thread, and tasks posted to its UI
 * queue run in posting order before it is destroyed.
 */
#include "host/no_window_host.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace dz {
namespace {

TEST(NoWindowHostTest, DesktopServicesFailWithNoDisplay) {
  NoWindowHost host;
  for (const Status& s :
       {host.open_file("/tmp/x"), host.open_folder("/tmp"), host.reveal_file("/tmp/x")}) {
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "no display");
  }
  EXPECT_EQ(host.find_window("main"), nullptr);
  EXPECT_FALSE(host.tray_host_present());
  EXPECT_FALSE(host.create_tray(TrayConfig{}));
}

TEST(NoWindowHostTest, FolderPickerAnswersCancelledOffTheCallersThread) {
  NoWindowHost host;
  std::promise<std::pair<std::optional<std::string>, std::thread::id>> answered;
  host.select_folder("Select Download Destination Folder", std::filesystem::path("/tmp"),
                     [&](std::optional<std::string> chosen) {
                       answered.set_value({chosen, std::this_thread::get_id()});
                     });
  const auto [chosen, thread] = answered.get_future().get();
  EXPECT_FALSE(chosen);
  EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(NoWindowHostTest, PostedTasksRunInOrderBeforeShutdown) {
  std::vector<int> order;
  {
    NoWindowHost host;
    // Each task captures its own index, so the vector records the order in which the host actually
    // ran them.
    for (int i = 0; i < 100; ++i) host.post_to_ui([&order, i] { order.push_back(i); });
    host.exit(0);
    EXPECT_EQ(host.exit_code(), 0);
  }
  // Checked after the host's scope ends: every task posted before exit has run by the time
  // destruction completes.
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
}  // namespace dz
