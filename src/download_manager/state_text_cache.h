// StateTextCache: the state file's text kept as one piece per download, so that a save of a long
// list serialises only the downloads that changed since the last save and writes the rest from the
// text it already has. The pieces joined are byte for byte state_file_text() of the list.
//
// A download's text is reused only when the download equals the copy its text was made from
// (doubles compared bit for bit, so 0.0 and -0.0 differ as their texts do); every other change
// is caught by that comparison, whichever way it was made. Used by one saving thread at a time.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/download_item.h"

namespace dz {

class StateTextCache {
 public:
  // Under the list's read lock: notes the list's order and copies the downloads whose text is
  // missing or stale. Only comparisons and those copies, so the lock is held briefly.
  void match(const std::vector<DownloadItem>& items);

  // Outside the lock: makes the missing texts and returns the file's text as pieces, in order.
  // They stay valid until the next match().
  std::vector<std::string_view> pieces();

 private:
  struct Entry {
    DownloadItem item;  // what `text` was made from, or will be when `stale`
    std::string text;
    bool stale = true;
  };

  std::unordered_map<std::string, Entry> entries_;  // by id
  std::deque<Entry> repeats_;  // a damaged list's second and later downloads of one id
  std::vector<Entry*> order_;  // the list's order at the last match()
};

// Equal, and every double of the two has the same bits: the two have the same text.
bool same_saved_form(const DownloadItem& a, const DownloadItem& b);

}  // namespace dz
