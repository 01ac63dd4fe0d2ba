// Answers the web view's requests for the embedded web assets: exact-path lookup, checked Brotli
// decompression, content type, and the content-security policy on HTML pages. Nothing is read
// from the file system and nothing is cached. Pure function of its inputs; any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/embedded_files.h"

namespace dz {

struct AssetResponse {
  int status = 200;  // 200, 404 (no such asset) or 500 (a stored asset that fails to decode)
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// `path` is the request's URI path ("/", "/index.html", "/assets/a%20b.png"); "/" stands for
// "/index.html". Percent escapes are decoded once before the lookup.
AssetResponse serve_asset(const EmbeddedFileSet& assets, std::string_view path,
                          std::string_view content_security_policy);

// "text/html" for "x.html" etc.; "application/octet-stream" for unknown extensions.
std::string_view content_type_for(std::string_view path);

}  // namespace dz
