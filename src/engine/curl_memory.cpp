#include "engine/curl_memory.h"

#include <curl/curl.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace dz {
namespace {

// Blocks kept are receive buffers: at least this large, and at most twice a request's size.
constexpr std::size_t kSmallestKept = 32 * 1024;
constexpr std::size_t kLargestKept = 256 * 1024;
constexpr std::size_t kMostKept = 32;  // 4 MiB at most, in use by nobody

class KeptBlocks {
 public:
  void* take(std::size_t size) {
    if (size < kSmallestKept || size > kLargestKept) return nullptr;
    std::lock_guard lock(mutex_);
    for (std::size_t i = blocks_.size(); i-- > 0;) {
      const std::size_t usable = ::malloc_usable_size(blocks_[i]);
      if (usable >= size && usable <= 2 * size) {
        void* block = blocks_[i];
        blocks_[i] = blocks_.back();
        blocks_.pop_back();
        return block;
      }
    }
    return nullptr;
  }
  // False when the block is not kept (the caller frees it).
  bool keep(void* block) {
    const std::size_t usable = ::malloc_usable_size(block);
    if (usable < kSmallestKept || usable > kLargestKept) return false;
    std::lock_guard lock(mutex_);
    if (blocks_.size() >= kMostKept) return false;
    blocks_.push_back(block);
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<void*> blocks_;
};

KeptBlocks& kept() {
  static KeptBlocks& blocks = *new KeptBlocks;  // never destroyed: curl may free at exit
  return blocks;
}

void* curl_malloc(size_t size) {
  if (void* block = kept().take(size)) return block;
  return std::malloc(size);
}

void curl_free(void* block) {
  if (block && !kept().keep(block)) std::free(block);
}

void* curl_realloc(void* block, size_t size) {
  return std::realloc(block, size);
}

char* curl_strdup(const char* text) {
  return ::strdup(text);
}

void* curl_calloc(size_t count, size_t size) {
  return std::calloc(count, size);
}

}  // namespace

bool init_curl() {
  static const bool done = [] {
    kept();
    return curl_global_init_mem(CURL_GLOBAL_DEFAULT, curl_malloc, curl_free, curl_realloc,
                                curl_strdup, curl_calloc) == CURLE_OK;
  }();
  return done;
}

}  // namespace dz
