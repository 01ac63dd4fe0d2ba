/*
 * Creates the random access token and decides whether a request head may reach a command. refusal
 * applies the checks in a fixed order (Host, Origin, bearer token, path, method, media type) and
 * answers with the first one that fails. So a request without the token gets 401 even when its
 * path or method is also wrong.
 */
#include "headless/access_policy.h"

#include <sys/random.h>

#include <cerrno>
#include <span>

#include "base/ascii.h"
#include "base/errno_text.h"
#include "base/hex.h"
#include "host/command_reply.h"

namespace dz {
namespace {

// Compares without stopping at the first difference, so the time taken tells nothing about how
// much of a guessed token was right.
bool same_secret(std::string_view given, std::string_view secret) {
  // Only a length mismatch returns early. Every token from new_access_token has the same
  // 64-character length, so this reveals nothing about its digits.
  if (given.size() != secret.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
  }
  return difference == 0;
}

}  // namespace

Result<std::string> new_access_token() {
  unsigned char bytes[32];
  // getrandom may fill less than was asked, so the loop keeps asking for the rest until all 32
  // bytes are set.
  for (std::size_t filled = 0; filled < sizeof bytes;) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      // A signal interrupted the call before any byte came; asking again is enough. Any other
      // failure is returned as an error.
      if (errno == EINTR) continue;
      return Error{errno_text(errno)};
    }
    filled += static_cast<std::size_t>(got);
  }
  return hex::encode(bytes);
}

std::optional<HttpResponse> refusal(const RequestHead& head, std::string_view token,
                                    std::uint16_t port) {
  std::string authority(1, ':');
  authority += std::to_string(port);
  const std::string host = ascii::to_lower(head.host.value_or(""));
  if (host != "127.0.0.1" + authority && host != "localhost" + authority) {
    return HttpResponse{403, error_envelope("forbidden host")};
  }
  // An absent Origin passes. A present one must name the same loopback authority over plain http.
  if (head.origin) {
    const std::string origin = ascii::to_lower(*head.origin);
    if (origin != "http://127.0.0.1" + authority && origin != "http://localhost" + authority) {
      return HttpResponse{403, error_envelope("forbidden origin")};
    }
  }
  const std::string authorization = head.authorization.value_or("");
  const std::string_view credentials = authorization;
  const std::size_t space = credentials.find(' ');
  // A missing header becomes "", which has no space and so is refused. The scheme is matched
  // without regard to case, and blanks around the token are dropped.
  if (space == std::string_view::npos || !ascii::iequals(credentials.substr(0, space), "bearer") ||
      !same_secret(ascii::trim_blanks(credentials.substr(space + 1)), token)) {
    return HttpResponse{401, error_envelope("missing or wrong access token")};
  }
  if (!std::string_view(head.target).starts_with(kInvokePrefix)) {
    return HttpResponse{404, error_envelope("no such path: " + head.target)};
  }
  if (head.method != "POST") {
    return HttpResponse{405, error_envelope("use POST for " + head.target)};
  }
  const std::string content_type = head.content_type.value_or("");
  // "application/json; charset=utf-8" is cut at ';' to "application/json". A missing type becomes
  // "" and gets 415.
  const std::string_view media_type =
      std::string_view(content_type).substr(0, content_type.find(';'));
  if (!ascii::iequals(ascii::trim_blanks(media_type), "application/json")) {
    return HttpResponse{415, error_envelope("the body must be application/json")};
  }
  return std::nullopt;
}

}  // namespace dz
