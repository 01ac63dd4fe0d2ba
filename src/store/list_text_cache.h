// ListTextCache: a text of the whole list (the state file's, or the command JSON's) kept as one
// piece per download, so that a long list is serialised again only where downloads changed since
// the last time; the rest is reused. The pieces joined are byte for byte the whole-list text.
//
// A download's text is reused only when the download equals the copy its text was made from
// (doubles compared bit for bit, so 0.0 and -0.0 differ as their texts do); every other change
// is caught by that comparison, whichever way it was made. Not thread-safe: its owner serialises
// the calls.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/download_item.h"
#include "store/state_file_text.h"

namespace dz {

class ListTextCache {
 public:
  // How the list's text is made: "[" + entry(item) joined by "," + `close`, and "[]" when empty.
  struct Form {
    std::string (*entry)(const DownloadItem& item);
    std::string_view close;
  };
  static constexpr Form kStateFile{&state_file_entry_text, "\n]"};
  static constexpr Form kCommandJson{&download_json_entry_text, "]"};

  explicit ListTextCache(Form form) : form_(form) {}

  // Under the list's read lock: notes the list's order and copies the downloads whose text is
  // missing or stale. Only comparisons and those copies, so the lock is held briefly. False when
  // the list's text is sure to be the one the previous match() described (same downloads in the
  // same order, none changed); true otherwise, also in doubt.
  bool match(const std::vector<DownloadItem>& items);

  // Outside the lock: makes the missing texts and returns the list's text as pieces, in order.
  // They stay valid until the next match().
  std::vector<std::string_view> pieces();
  // The same pieces joined.
  std::string text();

 private:
  struct Entry {
    DownloadItem item;  // what `text` was made from, or will be when `stale`
    std::string text;
    bool stale = true;
    std::uint64_t pass = 0;  // the match() that last found this download in the list
  };

  Form form_;
  std::unordered_map<std::string, Entry> entries_;  // by id
  std::deque<Entry> repeats_;  // a damaged list's second and later downloads of one id
  std::vector<Entry*> order_;  // the list's order at the last match()
  bool matched_ = false;
  std::uint64_t pass_ = 0;  // match() calls so far
};

// Equal, and every double of the two has the same bits: the two have the same text.
bool same_saved_form(const DownloadItem& a, const DownloadItem& b);

}  // namespace dz
