// What every command body works with, and what it answers.
//
// A CommandContext is what one command runs with: the one shared download manager, the platform
// that received the call (file opener, file manager, folder picker) and the URL prober. Without a
// platform the desktop commands answer as a platform without a display would.
//
// A body reads its arguments (CommandArgs), does its work on the calling thread (it may block on
// locks, files, the network or the user) and returns a CommandResult: the answer as a JSON value
// (or, for a long list, as its compact JSON text written directly), or the error text the page
// receives. Bodies never throw for expected failures.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "commands/command_args.h"
#include "download_manager/download_manager.h"
#include "engine/engine_probe.h"

namespace dz {

class Host;

struct CommandContext {
  std::shared_ptr<DownloadManager> manager;
  Host* platform = nullptr;  // outlives the command; only its desktop services are used
  EngineProbe probe;
};

// A command's answer: a JSON value, or the compact text of one written without building a tree.
class CommandAnswer {
 public:
  CommandAnswer(nlohmann::ordered_json value) : value_(std::move(value)) {}
  // `text` must be one JSON value in the compact layout (to_compact_text's).
  static CommandAnswer compact_json(std::string text) {
    CommandAnswer answer(nullptr);
    answer.text_ = std::move(text);
    return answer;
  }

  // The value's compact JSON text.
  std::string compact_text() &&;
  std::string compact_text() const&;

 private:
  nlohmann::ordered_json value_;
  std::optional<std::string> text_;
};

// Converts from any JSON value, so a body may return one directly.
class CommandResult : public Result<CommandAnswer> {
 public:
  template <typename V>
  requires std::constructible_from<nlohmann::ordered_json, V&&> CommandResult(V&& value)
      : Result<CommandAnswer>(CommandAnswer(nlohmann::ordered_json(std::forward<V>(value)))) {}
  CommandResult(CommandAnswer answer) : Result<CommandAnswer>(std::move(answer)) {}
  CommandResult(Error error) : Result<CommandAnswer>(std::move(error)) {}
};
using CommandBody = CommandResult (*)(CommandContext& context, const CommandArgs& args);

}  // namespace dz
