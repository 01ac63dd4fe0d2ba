// Troubles with the data folder's two files that the user must learn of, not only the log: a save
// that failed (the copy in memory is then the only one, and is gone when the program ends), and a
// file that could not be read at start-up and was set aside. Each is told once: a failing save
// when its file's saves start failing (and again only after one has succeeded), a file set aside
// once.
//
// The application installs one handler (its window shows a notice); troubles noted before that
// are kept and handed to it on install, in order. Any thread; the handler is called outside the
// lock, on the thread that noted the trouble (or installed the handler).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dz {

enum class FileTrouble { ListNotSaved, SettingsNotSaved, ListSetAside, SettingsSetAside };

struct FileTroubleReport {
  FileTrouble trouble;
  // Not saved: the reason. Set aside: where the file's content is kept (the .json.bak copy, or
  // the file itself when it could not be copied).
  std::string detail;
};

// "list_not_saved", "settings_not_saved", "list_set_aside", "settings_set_aside".
const char* to_string(FileTrouble trouble);

class FileTroubles {
 public:
  using Handler = std::function<void(const FileTroubleReport&)>;

  void set_handler(Handler handler);

  // A save of the list (ListNotSaved) or of the settings (SettingsNotSaved) ended: `failure` is
  // its error, or nothing when it succeeded.
  void save_ended(FileTrouble which, const std::optional<std::string>& failure);
  void set_aside(FileTrouble which, std::string kept_at);

 private:
  void tell(FileTroubleReport report);

  std::mutex mutex_;
  Handler handler_;
  std::vector<FileTroubleReport> pending_;
  bool list_failing_ = false;
  bool settings_failing_ = false;
};

}  // namespace dz
