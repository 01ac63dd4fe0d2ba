#include "base/json_text.h"

#include <unordered_set>
#include <vector>

namespace dz {
namespace {

struct DuplicateKey {
  std::string key;
};

struct TooDeep {};

// nlohmann prefixes its messages with "[json.exception.<kind>.<id>] "; the rest reads well alone.
std::string strip_exception_tag(const char* what) {
  std::string_view text(what);
  if (!text.empty() && text.front() == '[') {
    const auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

}  // namespace

std::string nesting_too_deep_message() {
  return "nesting deeper than " + std::to_string(kMaxJsonNesting) + " levels";
}

Result<nlohmann::ordered_json> parse_json_document(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    return Error{"unexpected byte-order mark at line 1, column 1"};
  }
  // The DOM keeps the last of two equal keys, so duplicates are caught while parsing: one key set
  // per open object.
  std::vector<std::unordered_set<std::string>> open_objects;
  auto watch_keys = [&open_objects](int depth, nlohmann::ordered_json::parse_event_t event,
                                    nlohmann::ordered_json& parsed) {
    using Event = nlohmann::ordered_json::parse_event_t;
    // `depth` counts the containers already open around the one that starts.
    if ((event == Event::object_start || event == Event::array_start) && depth >= kMaxJsonNesting) {
      throw TooDeep{};
    }
    if (event == Event::object_start) {
      open_objects.emplace_back();
    } else if (event == Event::object_end) {
      open_objects.pop_back();
    } else if (event == Event::key) {
      auto key = parsed.get<std::string>();
      if (!open_objects.back().insert(key).second) throw DuplicateKey{std::move(key)};
    }
    return true;
  };
  try {
    return nlohmann::ordered_json::parse(text.begin(), text.end(), watch_keys,
                                         /*allow_exceptions=*/true,
                                         /*ignore_comments=*/false);
  } catch (const TooDeep&) {
    return Error{nesting_too_deep_message()};
  } catch (const DuplicateKey& duplicate) {
    return Error{"duplicate field `" + duplicate.key + "`"};
  } catch (const nlohmann::ordered_json::exception& error) {
    return Error{strip_exception_tag(error.what())};
  }
}

std::string to_indented_text(const nlohmann::ordered_json& value) {
  // Text fields always hold valid UTF-8 in practice; replacing a stray byte keeps a save from
  // failing as a whole because of one name.
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string to_compact_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace dz
