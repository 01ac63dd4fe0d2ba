// Absolute-URL parsing after the WHATWG URL Standard, the subset the download core needs:
// scheme, user info, host (domain, IPv4 in all its number forms, IPv6, opaque host), port, path
// with dot segments (also percent-encoded "%2e"), query and fragment, each percent-encoded as the
// standard says; backslash counts as "/" in special schemes (http, https, ws, wss, ftp, file).
//
// Left out on purpose: relative references (there is never a base URL), IDNA (a non-ASCII host
// is kept as given; ASCII letters of a domain are lower-cased), and validation warnings.
//
// Pure functions on values; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;    // serialized: "example.com", "10.0.0.1", "[::1]", or ""
  std::optional<std::uint16_t> port;  // absent when not given or the scheme's default
  // Hierarchical URLs keep their path as segments (percent-encoded, dot segments resolved);
  // a URL with an opaque path ("mailto:x@y") keeps it whole in `opaque_path`.
  std::vector<std::string> path;
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  // The path segments, or nothing for a URL with an opaque path.
  const std::vector<std::string>* path_segments() const { return opaque_path ? nullptr : &path; }
  std::string pathname() const;
  std::string href() const;  // the URL serializer
};

// Parses an absolute URL. On failure returns nothing and, when `error` is given, a short
// description ("relative URL without a base", "invalid port number", ...).
std::optional<Url> parse_url(std::string_view input, std::string* error = nullptr);

}  // namespace dz
