// StartOverCount: how many times in a row each download's runs of chunks started over because the
// server's file changed, so that a server whose answers never agree on the version (its machines
// each naming their own validator, or a file that changes all the time) ends the download instead
// of sending it round the queue for ever. In memory only: a restart of the program starts every
// count afresh, which bounds the start-overs all the same. The manager owns it; the transfer host
// counts, and the operations that end a streak (a run completing, the user resuming, the download
// leaving the list) clear.
//
// Any thread. Its mutex is not one of the manager's locks: it is held only for one map operation,
// never while another lock is taken.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace dz {

class StartOverCount {
 public:
  // The download's server file changed again: true when it may start over (counted), false once
  // it has started over `limit` times in a row.
  bool take(const std::string& id, std::uint32_t limit);
  // The download's streak ends.
  void clear(const std::string& id);
  void clear(const std::vector<std::string>& ids);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::uint32_t> counts_;  // only downloads in a streak
};

}  // namespace dz
