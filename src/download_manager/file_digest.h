// The two file digests a finished download can be checked with (SHA-256 and MD5, through
// OpenSSL's EVP interface), and the algorithm names users may give for them. Pure apart from
// reading the file; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace dz {

enum class DigestAlgorithm { Sha256, Md5 };

// "sha256", "sha-256" or "md5" after ASCII capitals become small letters; nothing is trimmed.
std::optional<DigestAlgorithm> parse_digest_algorithm(std::string_view name);

// The block size of digest_file: the whole file passes through one buffer of this size.
inline constexpr std::size_t kDigestBlockSize = 1 << 20;

// Lower-case hex of the digest of `bytes`.
std::string digest_hex(DigestAlgorithm algorithm, std::string_view bytes);

// Lower-case hex of the digest of what the descriptor reads from its position to the first empty
// read. Error: "Read error: {}" with the system's description.
Result<std::string> digest_descriptor(DigestAlgorithm algorithm, int fd);

// digest_descriptor() of the regular file at `path`, opened without following a link and without
// blocking (open_for_reading). Errors: "Failed to open file: {}" with the system's description or
// "Not a regular file", and "Read error: {}".
Result<std::string> digest_file(DigestAlgorithm algorithm, const std::filesystem::path& path);

}  // namespace dz
