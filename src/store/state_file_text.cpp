/*
 * Produces the state file's text with JsonWriter's indented layout, and reads it back by trying
 * the tree-free reader first, falling back to the tree reader for anything it declines.
 */
#include "store/state_file_text.h"

#include "base/json_writer.h"
#include "store/state_file_reader.h"

namespace dz {

std::string state_file_text(const std::vector<DownloadItem>& items) {
  JsonWriter out(JsonWriter::Layout::Indented);
  out.begin_array();
  for (const auto& item : items) write_json(out, item, true);
  out.end_array();
  return out.take();
}

std::string state_file_entry_text(const DownloadItem& item) {
  JsonWriter out(JsonWriter::Layout::Indented);
  out.begin_array();
  write_json(out, item, true);
  out.end_array();
  // "[" + entry + "\n]": the entry is what lies between.
  std::string& text = out.text();
  text.erase(text.size() - 2);
  text.erase(0, 1);
  return out.take();
}

Result<std::vector<DownloadItem>> read_state_file(std::string_view text) {
  // A nullopt here only means declined: the tree reader then gives the verdict and any message.
  if (auto items = read_state_file_direct(text)) return std::move(*items);
  return read_state_file_tree(text);
}

}  // namespace dz
