#include "store/list_text_cache.h"

#include <cmath>

namespace dz {
namespace {

constexpr std::size_t kWrapRoom = 64;

// == takes 0.0 and -0.0 for equal; their texts differ.
bool same_sign(double a, double b) {
  return std::signbit(a) == std::signbit(b);
}

}  // namespace

bool same_saved_form(const DownloadItem& a, const DownloadItem& b) {
  if (!(a == b) || !same_sign(a.speed_bps, b.speed_bps)) return false;
  for (std::size_t i = 0; i < a.chunks.size(); ++i) {
    if (!same_sign(a.chunks[i].speed_bps, b.chunks[i].speed_bps)) return false;
  }
  return true;
}

bool ListTextCache::match(const std::vector<DownloadItem>& items) {
  // A repeat's entry is made anew each time, so a list with repeats always counts as changed.
  // Other entries keep their address while their id stays (the map's nodes stay put), so the same
  // addresses in the same order with no stale text mean the same text.
  bool changed = !matched_ || !repeats_.empty() || items.size() != order_.size();
  matched_ = true;
  ++pass_;
  // The download at a place is most often the one that was there last time: that entry is taken
  // without a lookup by id, unless the last list had repeats (their entries go now).
  const bool places_hold = repeats_.empty();
  std::vector<Entry*> previous = std::move(order_);
  repeats_.clear();
  order_.clear();
  order_.reserve(items.size());
  std::size_t kept_entries = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const DownloadItem& item = items[i];
    Entry* entry = nullptr;
    if (places_hold && i < previous.size() && previous[i]->item.id == item.id) {
      entry = previous[i];
    } else if (auto found = entries_.find(item.id); found != entries_.end()) {
      entry = &found->second;
    }
    if (entry != nullptr && entry->pass == pass_) {
      order_.push_back(&repeats_.emplace_back(Entry{item, {}, true}));
      changed = true;
      continue;
    }
    if (entry == nullptr) {
      entry = &entries_.try_emplace(item.id, Entry{item, {}, true}).first->second;
    } else if (!same_saved_form(entry->item, item)) {
      entry->item = item;
      entry->stale = true;
    }
    entry->pass = pass_;
    ++kept_entries;
    changed |= entry->stale || i >= previous.size() || previous[i] != entry;
    order_.push_back(entry);
  }
  if (kept_entries != entries_.size()) {
    std::erase_if(entries_, [&](const auto& pair) { return pair.second.pass != pass_; });
  }
  return changed;
}

std::vector<std::string_view> ListTextCache::pieces() {
  if (order_.empty()) return {"[]"};
  std::vector<std::string_view> out;
  out.reserve(order_.size() * 2 + 1);
  out.push_back("[");
  for (Entry* entry : order_) {
    if (entry->stale) {
      entry->text = form_.entry(entry->item);
      entry->stale = false;
    }
    if (out.size() > 1) out.push_back(",");
    out.push_back(entry->text);
  }
  out.push_back(form_.close);
  return out;
}

std::string ListTextCache::text() {
  const std::vector<std::string_view> parts = pieces();
  std::size_t size = 0;
  for (auto part : parts) size += part.size();
  std::string joined;
  // Room for what a reply wraps around it, so the wrapping need not copy the text.
  joined.reserve(size + kWrapRoom);
  for (auto part : parts) joined += part;
  return joined;
}

}  // namespace dz
