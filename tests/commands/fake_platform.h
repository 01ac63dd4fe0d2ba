// A platform for command tests: no window, no tray; it records what the commands ask of the
// desktop and answers as the test scripted. Posted tasks run at once on the posting thread.
// Thread-safe.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"

namespace dz::test {

class FakePlatform final : public Host {
 public:
  struct Call {
    std::string what;  // "open_file", "open_folder", "reveal_file", "select_folder"
    std::string path;  // the path handed over; for select_folder the initial folder or ""
    std::string title;

    bool operator==(const Call&) const = default;
  };

  // The error every desktop service answers from now on; none: they succeed.
  void fail_with(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
  }
  // What the folder picker answers; none: the user cancels.
  void choose(std::optional<std::string> folder) {
    std::lock_guard lock(mutex_);
    chosen_ = std::move(folder);
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  Window* find_window(std::string_view) override { return nullptr; }
  Status create_tray(const TrayConfig&) override { return Error{"no tray"}; }
  bool tray_host_present() override { return false; }
  void exit(int) override {}
  void post_to_ui(std::function<void()> task) override { task(); }

  Status open_file(const std::filesystem::path& file) override {
    return record({"open_file", file.string(), ""});
  }
  Status open_folder(const std::filesystem::path& folder) override {
    return record({"open_folder", folder.string(), ""});
  }
  Status reveal_file(const std::filesystem::path& file) override {
    return record({"reveal_file", file.string(), ""});
  }
  void select_folder(std::string title, std::optional<std::filesystem::path> initial,
                     std::function<void(std::optional<std::string>)> done) override {
    std::optional<std::string> chosen;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({"select_folder", initial ? initial->string() : "", std::move(title)});
      chosen = chosen_;
    }
    done(std::move(chosen));
  }

 private:
  Status record(Call call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    if (error_) return Error{*error_};
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::optional<std::string> error_;
  std::optional<std::string> chosen_;
};

}  // namespace dz::test
