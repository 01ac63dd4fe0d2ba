// Reading a command's arguments from the JSON object the page sent. Each argument is looked up by
// its exact key and read strictly: a required argument fails when the key is missing, the value is
// null or of the wrong JSON type (an integer must have no fraction or exponent), or a record breaks
// the record reader's rules (a record's members in document order, so the error names the first
// faulty one in the text). Keys nobody asks for are ignored; a value that is not an object has no
// keys. The error text names the command, the key and the reason:
//   invalid args `{key}` for command `{command}`: {reason}
// A command reads its arguments one after another and stops at the first error.
//
// A plain view over the call's arguments; any thread, as long as the JSON outlives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "models/add_download_request.h"
#include "models/queue_settings.h"

namespace dz {

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::ordered_json& args)
      : command_(command), args_(args) {}
  // Another JSON type would bind a converted temporary to args_ and lose the document order.
  template <typename OtherJson>
  CommandArgs(std::string_view command, const OtherJson& args) = delete;

  std::string_view command() const { return command_; }

  Result<std::string> text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::int64_t> integer(std::string_view key) const;
  Result<AddDownloadRequest> request(std::string_view key) const;
  Result<std::vector<AddDownloadRequest>> requests(std::string_view key) const;
  Result<QueueSettings> settings(std::string_view key) const;
  // Absent when the key is missing or its value is null; otherwise it must be a text.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;

 private:
  // The value under `key`, or nullptr when there is none (or no object).
  const nlohmann::ordered_json* find(std::string_view key) const;
  template <typename T>
  Result<T> read_required(std::string_view key) const;
  Error invalid(std::string_view key, std::string_view reason) const;

  std::string_view command_;
  const nlohmann::ordered_json& args_;
};

}  // namespace dz
