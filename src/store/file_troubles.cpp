/*
 * Routes file-trouble reports to one installed handler and queues them while none is installed.
 * save_ended keeps a failing flag per file, so only the first failure of a run is told. tell
 * copies the handler under the mutex and calls it after the mutex is released.
 */
#include "store/file_troubles.h"

#include <utility>

namespace dz {

const char* to_string(FileTrouble trouble) {
  switch (trouble) {
    case FileTrouble::ListNotSaved:
      return "list_not_saved";
    case FileTrouble::SettingsNotSaved:
      return "settings_not_saved";
    case FileTrouble::ListSetAside:
      return "list_set_aside";
    case FileTrouble::SettingsSetAside:
      return "settings_set_aside";
  }
  // Reached only for a value outside the four enumerators.
  return "list_not_saved";
}

void FileTroubles::set_handler(Handler handler) {
  std::vector<FileTroubleReport> pending;
  {
    std::lock_guard lock(mutex_);
    handler_ = handler;
    pending = std::exchange(pending_, {});
  }
  // An empty handler discards the queued reports, since pending_ was already emptied above.
  if (!handler) return;
  for (const auto& report : pending) handler(report);
}

void FileTroubles::save_ended(FileTrouble which, const std::optional<std::string>& failure) {
  {
    std::lock_guard lock(mutex_);
    // Every trouble other than SettingsNotSaved shares the list's flag.
    bool& failing = which == FileTrouble::SettingsNotSaved ? settings_failing_ : list_failing_;
    const bool was_failing = std::exchange(failing, failure.has_value());
    if (!failure || was_failing) return;
  }
  tell({which, *failure});
}

void FileTroubles::set_aside(FileTrouble which, std::string kept_at) {
  tell({which, std::move(kept_at)});
}

void FileTroubles::tell(FileTroubleReport report) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (!handler_) {
      pending_.push_back(std::move(report));
      return;
    }
    handler = handler_;
  }
  handler(report);
}

}  // namespace dz
