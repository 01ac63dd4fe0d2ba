// Runs one command body the way the dispatcher does (arguments parsed from JSON text, the body on
// the calling thread) and gives its answer as text: the compact JSON value, or "error: " and the
// error text.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "commands/command_context.h"

namespace dz::test {

inline std::string run_body(CommandBody body, CommandContext& context, std::string_view name,
                            std::string_view args = "{}") {
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(args);
  const CommandResult result = body(context, CommandArgs(name, parsed));
  return result ? result->compact_text() : "error: " + result.error();
}

}  // namespace dz::test
