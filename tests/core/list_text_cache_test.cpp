/*
 * Runs a state-file cache and a command-reply cache through one list as it changes step by step,
 * and checks after each step that the cached text equals text written afresh for the whole list.
 * match(list) brings a cache up to date and reports whether its text changed; pieces() and text()
 * give the result, with the state cache's text split into parts to join. The steps cover in-place
 * edits, reordering, removals, repeated ids and values whose text differs although they compare
 * equal.
 */
#include "store/list_text_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "store/state_file_text.h"

namespace {

using Items = std::vector<dz::DownloadItem>;

dz::DownloadItem item(const std::string& id) {
  dz::DownloadItem made;
  made.id = id;
  made.url = "https://example.test/" + id;
  made.filename = id + ".bin";
  made.save_path = "/tmp/" + id + ".bin";
  made.total_bytes = 300;
  made.chunks_count = 2;
  // Two chunks split the 300 bytes as 0–149 and 150–299, so chunk edits have something to change.
  made.chunks = {{0, 0, 149, 0, 0.0, dz::ChunkStatus::Pending},
                 {1, 150, 299, 150, 0.0, dz::ChunkStatus::Pending}};
  return made;
}

std::string joined(const std::vector<std::string_view>& pieces) {
  std::string text;
  for (auto piece : pieces) text += piece;
  return text;
}

// One cache of each form carried through a run of changes: after each, its text must be the whole
// list's, so a reused text that went stale shows as a difference.
TEST(ListTextCache, TextStaysTheWholeListsThroughEveryKindOfChange) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  // -0.0 equals 0.0 and NaN equals nothing, so a cache that judged staleness by == would get these
  // steps wrong, and the text check would show it.
  const std::vector<std::pair<std::string, std::function<void(Items&)>>> steps = {
      {"empty list", [](Items&) {}},
      {"three added",
       [](Items& l) {
         l = {item("a"), item("b"), item("c")};
       }},
      {"nothing changed", [](Items&) {}},
      {"a field of one", [](Items& l) { l[1].downloaded_bytes = 42; }},
      {"a chunk of one", [](Items& l) { l[2].chunks[1].current_byte = 200; }},
      {"speed to -0.0", [](Items& l) { l[0].speed_bps = -0.0; }},
      {"speed back to 0.0", [](Items& l) { l[0].speed_bps = 0.0; }},
      {"chunk speed to -0.0", [](Items& l) { l[0].chunks[0].speed_bps = -0.0; }},
      {"speed NaN", [](Items& l) { l[1].speed_bps = kNan; }},
      {"NaN again", [](Items&) {}},
      {"file_created only", [](Items& l) { l[2].file_created = true; }},
      {"file_identity only",
       [](Items& l) {
         l[2].file_identity = dz::FileIdentity{1, 2, 3, 4};
       }},
      {"file_identity pending", [](Items& l) { l[2].file_identity = dz::FileIdentity{}; }},
      {"reordered", [](Items& l) { std::swap(l[0], l[2]); }},
      {"one removed", [](Items& l) { l.erase(l.begin() + 1); }},
      {"a repeated id",
       [](Items& l) {
         auto copy = item(l[0].id);
         copy.url = "https://example.test/other";
         l.push_back(copy);
       }},
      {"the repeat changed", [](Items& l) { l.back().filename = "x\"y\\z\n.bin"; }},
      {"the first of the pair changed", [](Items& l) { l[0].total_bytes = 7; }},
      {"the repeat removed", [](Items& l) { l.pop_back(); }},
      {"a removed id back with other content",
       [](Items& l) {
         auto back = item("b");
         back.status = dz::DownloadStatus::Completed;
         l.insert(l.begin(), back);
       }},
      {"all removed", [](Items& l) { l.clear(); }},
      {"one again", [](Items& l) { l = {item("a")}; }},
  };

  // match() may say "changed" in doubt, never "unchanged" when the text changed: a save skipped on
  // that word would leave the file behind the list.
  const std::set<std::string> unchanged = {"nothing changed"};

  dz::ListTextCache state(dz::ListTextCache::kStateFile);
  dz::ListTextCache json(dz::ListTextCache::kCommandJson);
  Items list;
  // Starts empty, which matches no list text, so the first match must report a change.
  std::string last_text;
  for (const auto& [name, change] : steps) {
    change(list);
    const bool state_changed = state.match(list);
    const std::string text = joined(state.pieces());
    EXPECT_EQ(text, dz::state_file_text(list)) << name;
    if (text != last_text) {
      EXPECT_TRUE(state_changed) << name;
    }
    // Only the step that touches nothing must report "unchanged". "NaN again" is not in the set,
    // so either answer passes there.
    if (unchanged.contains(name)) {
      EXPECT_FALSE(state_changed) << name;
    }
    last_text = text;
    // The reply cache's return value is not checked; only its text must stay current.
    json.match(list);
    EXPECT_EQ(json.text(), dz::downloads_json_text(list)) << name;
  }
}

}  // namespace
