// The platform without a display, for the headless driver: there is no window and no tray, the
// desktop services fail with "no display", and the folder picker answers "cancelled". Posted tasks
// run in order on a thread of its own, which stands in for the UI thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "host/host.h"

namespace dz {

class NoWindowHost final : public Host {
 public:
  NoWindowHost();
  ~NoWindowHost() override;  // runs the tasks already posted, then stops

  Window* find_window(std::string_view label) override;
  Status create_tray(const TrayConfig& config) override;
  bool tray_host_present() override;
  void exit(int code) override;
  void post_to_ui(std::function<void()> task) override;
  Status open_file(const std::filesystem::path& file) override;
  Status open_folder(const std::filesystem::path& folder) override;
  Status reveal_file(const std::filesystem::path& file) override;
  void select_folder(std::string title, std::optional<std::filesystem::path> initial,
                     std::function<void(std::optional<std::string>)> done) override;

  // The code passed to exit(), if any.
  std::optional<int> exit_code() const;

 private:
  void run_tasks();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::optional<int> exit_code_;
  std::thread thread_;
};

}  // namespace dz
