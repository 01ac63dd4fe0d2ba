/*
 * Looks each key up in the argument object, then hands the value to the shared JSON readers. Every
 * failure, whether a missing key or a bad value, becomes the same error text through invalid().
 */
#include "commands/command_args.h"

#include "base/json_reading.h"

namespace dz {

const nlohmann::ordered_json* CommandArgs::find(std::string_view key) const {
  // A value that is not an object has no keys, so every required read on it fails as a missing
  // key.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Error CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
               "`: " + std::string(reason)};
}

template <typename T>
Result<T> CommandArgs::read_required(std::string_view key) const {
  const nlohmann::ordered_json* value = find(key);
  if (!value) return invalid(key, "missing required key");
  T out{};
  // read_json_value reports a failure by returning something that tests true, and its message
  // becomes the error's reason.
  if (auto failure = read_json_value(*value, out)) {
    return invalid(key, read_failure_message(*failure));
  }
  return out;
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  return read_required<std::string>(key);
}

Result<bool> CommandArgs::boolean(std::string_view key) const {
  return read_required<bool>(key);
}

Result<std::int64_t> CommandArgs::integer(std::string_view key) const {
  return read_required<std::int64_t>(key);
}

Result<AddDownloadRequest> CommandArgs::request(std::string_view key) const {
  return read_required<AddDownloadRequest>(key);
}

Result<std::vector<AddDownloadRequest>> CommandArgs::requests(std::string_view key) const {
  const nlohmann::ordered_json* value = find(key);
  if (!value) return invalid(key, "missing required key");
  std::vector<AddDownloadRequest> out;
  // A list is read with read_json_list instead of read_required, which reads one value.
  if (auto failure = read_json_list(*value, out)) {
    return invalid(key, read_failure_message(*failure));
  }
  return out;
}

Result<QueueSettings> CommandArgs::settings(std::string_view key) const {
  return read_required<QueueSettings>(key);
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  const nlohmann::ordered_json* value = find(key);
  // Unlike the required readers, a missing key and an explicit null both give an empty optional
  // rather than an error; any other value that is not text fails.
  if (!value || value->is_null()) return std::optional<std::string>();
  std::string out;
  if (auto failure = read_json_value(*value, out)) {
    return invalid(key, read_failure_message(*failure));
  }
  return std::optional<std::string>(std::move(out));
}

}  // namespace dz
