#include "importer/url_list.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_set>

#include "base/unicode.h"
#include "naming/file_names.h"
#include "naming/sanitize_filename.h"
#include "naming/url_filename.h"

namespace dz {

namespace {

struct Entry {
  std::string_view url;
  std::string_view name;
};

Entry split_entry(std::string_view line) {
  std::size_t sep = line.find('|');
  if (sep == std::string_view::npos) sep = line.find('\t');
  if (sep == std::string_view::npos) return {line, {}};
  return {unicode::trim_white_space(line.substr(0, sep)),
          unicode::trim_white_space(line.substr(sep + 1))};
}

bool is_skipped(std::string_view line) {
  return line.empty() || line.substr(0, 1) == "#" || line.substr(0, 2) == "//";
}

std::string unique_name(std::string name, const std::unordered_set<std::string>& used) {
  if (!used.contains(name)) return name;
  const auto [stem, ext] = split_filename_stem_ext(name);
  for (std::uint64_t k = 1;; ++k) {
    std::string candidate = format_dedupe_filename(stem, ext, k);
    if (!used.contains(candidate)) return candidate;
  }
}

}  // namespace

std::vector<BatchUrlItem> parse_url_list_content(std::string_view text) {
  std::vector<BatchUrlItem> items;
  std::unordered_set<std::string> used;
  std::uint64_t number = 1;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);

    line = unicode::trim_white_space(line);  // also takes the "\r" of a "\r\n" ending
    if (is_skipped(line)) continue;
    const Entry entry = split_entry(line);
    const bool valid = entry.url.starts_with("http://") || entry.url.starts_with("https://");
    std::string name = entry.name.empty() ? extract_filename_from_url(entry.url, number)
                                          : sanitize_filename(entry.name);
    name = unique_name(std::move(name), used);
    used.insert(name);
    items.push_back(BatchUrlItem{.url = std::string(entry.url), .filename = name, .valid = valid});
    ++number;
  }
  return items;
}

Result<std::vector<BatchUrlItem>> parse_url_list_file(const std::filesystem::path& path) {
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) return Error{std::strerror(errno != 0 ? errno : EIO)};
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return Error{std::strerror(EIO)};
  if (!unicode::is_valid_utf8(text)) return Error{"stream did not contain valid UTF-8"};
  return parse_url_list_content(text);
}

}  // namespace dz
