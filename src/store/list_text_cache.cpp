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
  // Other entries keep their address while their id stays (the map's nodes move, not the
  // entries), so the same addresses in the same order with no stale text mean the same text.
  bool changed = !matched_ || !repeats_.empty() || items.size() != order_.size();
  matched_ = true;
  std::vector<Entry*> previous = std::move(order_);
  std::unordered_map<std::string, Entry> next;
  next.reserve(items.size());
  repeats_.clear();
  order_.clear();
  order_.reserve(items.size());
  for (const auto& item : items) {
    if (next.contains(item.id)) {
      order_.push_back(&repeats_.emplace_back(Entry{item, {}, true}));
      changed = true;
      continue;
    }
    auto node = entries_.extract(item.id);
    if (node.empty()) {
      order_.push_back(&next.try_emplace(item.id, Entry{item, {}, true}).first->second);
      changed = true;
      continue;
    }
    Entry& entry = node.mapped();
    if (!same_saved_form(entry.item, item)) {
      entry.item = item;
      entry.stale = true;
    }
    Entry* kept = &next.insert(std::move(node)).position->second;
    changed |= kept->stale || order_.size() >= previous.size() || previous[order_.size()] != kept;
    order_.push_back(kept);
  }
  entries_ = std::move(next);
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
