#include "importer/url_list.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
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

// The names given so far in one list. A name that is taken gets the first free number; the next
// entry of that name starts looking where this one stopped: names are never given back, so every
// number below is still taken. A list of n equal names then costs n lookups, not n * n / 2.
class UniqueNames {
 public:
  std::string take(std::string name) {
    if (used_.insert(name).second) return name;
    const auto [stem, ext] = split_filename_stem_ext(name);
    std::uint64_t& next = next_number_.try_emplace(name, 1).first->second;
    for (;; ++next) {
      std::string candidate = format_dedupe_filename(stem, ext, next);
      if (used_.insert(candidate).second) {
        ++next;
        return candidate;
      }
    }
  }

 private:
  std::unordered_set<std::string> used_;
  // For each name taken more than once: the number its next entry tries first.
  std::unordered_map<std::string, std::uint64_t> next_number_;
};

}  // namespace

std::vector<BatchUrlItem> parse_url_list_content(std::string_view text) {
  std::vector<BatchUrlItem> items;
  UniqueNames names;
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
    items.push_back(BatchUrlItem{
        .url = std::string(entry.url), .filename = names.take(std::move(name)), .valid = valid});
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
