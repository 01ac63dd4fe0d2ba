/*
 * Answers a request path from the files embedded in the program. The path is percent-decoded, "/"
 * becomes "/index.html", and the matching file is decoded into the body, with a content type taken
 * from its extension. Failures answer plain text: 404 when the path decodes badly or names no
 * file, 500 when the embedded data cannot be decoded. HTML answers also carry the caller's
 * Content-Security-Policy header.
 */
#include "host/asset_server.h"

#include <array>
#include <optional>

#include "base/ascii.h"
#include "base/hex.h"

namespace dz {

namespace {

// Nothing for a malformed escape or an encoded NUL: such a path names no asset.
std::optional<std::string> percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // An escape needs two characters after '%': for "a%4", i is 1 and i + 2 is 3, the size, so the
    // path is refused.
    if (i + 2 >= in.size()) return std::nullopt;
    const int hi = hex::digit_value(in[i + 1]);
    const int lo = hex::digit_value(in[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    // Two hex digits make one byte: "%41" gives 4 * 16 + 1 = 65, which is 'A'.
    out += static_cast<char>(hi * 16 + lo);
    // Skips the two digits just used; the loop's ++i then moves past the last of them.
    i += 2;
  }
  return out;
}

std::string_view extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name, so "/v1.2/readme" has no extension,
  // while "/a.min.js" gives "js".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

AssetResponse text_response(int status, std::string body) {
  AssetResponse r;
  r.status = status;
  r.content_type = "text/plain";
  r.body = std::move(body);
  return r;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view extension, content_type;
  };
  static constexpr std::array kTypes{
      Type{"html", "text/html"},        Type{"htm", "text/html"},
      Type{"js", "text/javascript"},    Type{"mjs", "text/javascript"},
      Type{"css", "text/css"},          Type{"json", "application/json"},
      Type{"map", "application/json"},  Type{"svg", "image/svg+xml"},
      Type{"png", "image/png"},         Type{"jpg", "image/jpeg"},
      Type{"jpeg", "image/jpeg"},       Type{"gif", "image/gif"},
      Type{"webp", "image/webp"},       Type{"avif", "image/avif"},
      Type{"ico", "image/x-icon"},      Type{"woff2", "font/woff2"},
      Type{"woff", "font/woff"},        Type{"ttf", "font/ttf"},
      Type{"otf", "font/otf"},          Type{"txt", "text/plain"},
      Type{"wasm", "application/wasm"}, Type{"mp3", "audio/mpeg"},
      Type{"wav", "audio/wav"},         Type{"ogg", "audio/ogg"},
      Type{"mp4", "video/mp4"},         Type{"webm", "video/webm"},
  };
  const std::string_view ext = extension_of(path);
  for (const auto& t : kTypes) {
    // Case is ignored, so "LOGO.PNG" is image/png. An unlisted or empty extension falls through to
    // application/octet-stream.
    if (ascii::iequals(ext, t.extension)) return t.content_type;
  }
  return "application/octet-stream";
}

AssetResponse serve_asset(const EmbeddedFileSet& assets, std::string_view path,
                          std::string_view content_security_policy) {
  auto decoded = percent_decode(path);
  if (!decoded) return text_response(404, "Not Found");
  if (*decoded == "/") *decoded = "/index.html";

  const EmbeddedFile* file = find_embedded_file(assets, *decoded);
  if (file == nullptr) return text_response(404, "Not Found");

  AssetResponse r;
  if (!decode_embedded_file(assets, *file, r.body)) {
    return text_response(500, "Corrupt embedded asset");
  }
  // The type comes from the stored file's path, so a request for "/" is typed from "/index.html".
  r.content_type = content_type_for(file->path);
  if (r.content_type == "text/html") {
    r.headers.emplace_back("Content-Security-Policy", content_security_policy);
  }
  return r;
}

}  // namespace dz
