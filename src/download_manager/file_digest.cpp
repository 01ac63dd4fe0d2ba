/*
 * Computes SHA-256 or MD5 digests as lower-case hex, either over bytes in memory or by reading a
 * file descriptor to its end in fixed-size blocks. Every path runs start_digest, then feed once or
 * more, then finish_hex, on one EVP context that the unique_ptr's deleter frees on every exit,
 * including error returns and thrown exceptions. OpenSSL failures surface as std::bad_alloc, while
 * open and read failures come back as Error results. digest_file only opens the path and hands the
 * descriptor to digest_descriptor.
 */
#include "download_manager/file_digest.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <span>
#include <system_error>
#include <vector>

#include "base/ascii.h"
#include "base/errno_text.h"
#include "base/hex.h"
#include "transfer/own_file.h"

namespace dz {
namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

const EVP_MD* evp_digest(DigestAlgorithm algorithm) {
  // Any value other than Sha256 selects MD5.
  return algorithm == DigestAlgorithm::Sha256 ? EVP_sha256() : EVP_md5();
}

// A started digest; the OpenSSL calls below only fail when memory runs out.
DigestContext start_digest(DigestAlgorithm algorithm) {
  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), evp_digest(algorithm), nullptr) != 1) {
    throw std::bad_alloc();
  }
  return context;
}

void feed(EVP_MD_CTX* context, const void* data, std::size_t size) {
  if (EVP_DigestUpdate(context, data, size) != 1) throw std::bad_alloc();
}

std::string finish_hex(EVP_MD_CTX* context) {
  // EVP_MAX_MD_SIZE fits every digest; the final call sets length to 32 for SHA-256 or 16 for MD5,
  // so the hex text has 64 or 32 characters.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context, digest, &length) != 1) throw std::bad_alloc();
  return hex::encode(std::span(digest, length));
}

}  // namespace

std::optional<DigestAlgorithm> parse_digest_algorithm(std::string_view name) {
  const std::string lowered = ascii::to_lower(name);
  if (lowered == "sha256" || lowered == "sha-256") return DigestAlgorithm::Sha256;
  if (lowered == "md5") return DigestAlgorithm::Md5;
  return std::nullopt;
}

std::string digest_hex(DigestAlgorithm algorithm, std::string_view bytes) {
  DigestContext context = start_digest(algorithm);
  feed(context.get(), bytes.data(), bytes.size());
  return finish_hex(context.get());
}

Result<std::string> digest_file(DigestAlgorithm algorithm, const std::filesystem::path& path) {
  const ReadOpening opened = open_for_reading(path.native());
  if (!opened.file) return Error{"Failed to open file: " + opened.error};
  return digest_descriptor(algorithm, opened.file.get());
}

Result<std::string> digest_descriptor(DigestAlgorithm algorithm, int fd) {
  DigestContext context = start_digest(algorithm);
  // One buffer of kDigestBlockSize (1 MiB) per call, reused for every read.
  std::vector<unsigned char> buffer(kDigestBlockSize);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      // A read cut short by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      return Error{"Read error: " + errno_text(errno)};
    }
    // A zero-byte read ends the loop, so an empty file yields the digest of no bytes.
    if (got == 0) break;
    feed(context.get(), buffer.data(), static_cast<std::size_t>(got));
  }
  return finish_hex(context.get());
}

}  // namespace dz
