/*
 * Splits file names into stem and extension, builds numbered variants that fit in
 * kMaxFilenameBytes, and compares path texts as download targets. same_target passes both paths
 * through normal_path before the byte-wise loose comparison of same_path_target, so different
 * spellings of one folder compare equal.
 */
#include "naming/file_names.h"

#include <array>

#include "base/ascii.h"
#include "base/unicode.h"
#include "naming/sanitize_filename.h"

namespace dz {

std::pair<std::string_view, std::string_view> split_filename_stem_ext(std::string_view name) {
  // These are checked before the last dot, so "a.tar.gz" splits as "a" + ".tar.gz" rather than
  // "a.tar" + ".gz". Matching ignores ASCII case, so "A.TAR.GZ" splits the same way.
  static constexpr std::array<std::string_view, 8> kTwoPart = {".tar.gz",  ".tar.bz2", ".tar.xz",
                                                               ".tar.zst", ".tar.lz",  ".tar.lzma",
                                                               ".user.js", ".user.css"};
  // Eight bytes is the least that holds a 7-byte entry after a non-empty stem, since the size must
  // exceed the extension's.
  if (name.size() >= 8) {
    for (std::string_view ext : kTwoPart) {
      if (name.size() > ext.size() && ascii::iends_with(name, ext)) {
        const std::size_t cut = name.size() - ext.size();
        return {name.substr(0, cut), name.substr(cut)};
      }
    }
  }
  // A leading dot with no other dot is all stem, so ".bashrc" has no extension. ".tar.gz" alone is
  // too short for the table and splits as ".tar" + ".gz".
  if (!name.empty() && name.front() == '.' && name.find('.', 1) == std::string_view::npos) {
    return {name, name.substr(name.size())};
  }
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, name.substr(name.size())};
  return {name.substr(0, dot), name.substr(dot)};
}

std::string format_dedupe_filename(std::string_view stem, std::string_view ext, std::uint64_t n) {
  // n == 0 adds no suffix, which gives the plain name as the first candidate.
  const std::string suffix = n == 0 ? std::string() : " (" + std::to_string(n) + ")";
  std::string result;
  if (suffix.size() + ext.size() > kMaxFilenameBytes) {
    // An extension this long is no extension: the name is cut as one stem before the suffix, so
    // that every candidate stays a name the file system takes (a longer one can never be made,
    // and a search for a free name would only meet the same failure).
    std::string whole;
    whole.reserve(stem.size() + ext.size());
    whole.append(stem).append(ext);
    const std::size_t cut = unicode::floor_to_boundary(whole, kMaxFilenameBytes - suffix.size());
    result.reserve(cut + suffix.size());
    result.append(std::string_view(whole).substr(0, cut)).append(suffix);
    return result;
  }
  const std::size_t tail = suffix.size() + ext.size();
  // The branch above ensures tail <= 255, so the subtraction cannot wrap. For a 300-byte stem,
  // ".txt" and n = 2, 247 stem bytes are kept: 247 + 4 + 4 = 255.
  const std::size_t cut = unicode::floor_to_boundary(stem, kMaxFilenameBytes - tail);
  result.reserve(cut + tail);
  result.append(stem.substr(0, cut)).append(suffix).append(ext);
  return result;
}

bool same_path_target(std::string_view a, std::string_view b) {
  // The key maps one byte to one byte, so texts of different lengths never match; non-ASCII
  // letters must match exactly.
  if (a.size() != b.size()) return false;
  const auto key = [](char c) { return c == '/' ? '\\' : ascii::to_lower(c); };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (key(a[i]) != key(b[i])) return false;
  }
  return true;
}

std::filesystem::path normal_path(const std::filesystem::path& path) {
  std::filesystem::path full = path;
  if (full.is_relative()) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // If absolute() fails, the relative path is normalised as it is.
    if (!ec) full = absolute;
  }
  std::filesystem::path normal = full.lexically_normal();
  // Drops the trailing separator that lexically_normal keeps: "/dl/" becomes "/dl". A bare root
  // such as "/" has no relative path and stays.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

bool same_target(std::string_view a, std::string_view b) {
  return same_path_target(normal_path(std::filesystem::path(a)).native(),
                          normal_path(std::filesystem::path(b)).native());
}

}  // namespace dz
