#include "host/bridge_router.h"

#include <optional>
#include <string>
#include <utility>

#include "base/json_text.h"

namespace dz {
namespace {

using Json = nlohmann::ordered_json;

struct ParsedMessage {
  Json value;  // discarded when the text is not JSON
  // Set when part of "args" was nested too deeply: the argument key it sits under ("args" when
  // the arguments themselves are no object). Such parts are left out of `value`, and so are
  // those of members the router does not read.
  std::optional<std::string> too_deep_under;
};

// Parses without building anything nested deeper than kMaxJsonNesting, so neither the parse nor
// the copies and dumps that follow can run out of stack on hostile input.
ParsedMessage parse_message(std::string_view message) {
  ParsedMessage parsed;
  std::string member;                 // the message member being read
  std::string argument_key = "args";  // within "args", the argument being read
  auto limit = [&](int depth, Json::parse_event_t event, Json& value) {
    // `depth` counts the containers open around the event: 1 inside the message object, 2
    // inside one of its members.
    if (event == Json::parse_event_t::key && depth == 1) {
      member = value.get<std::string>();
      argument_key = "args";
    } else if (event == Json::parse_event_t::key && depth == 2 && member == "args") {
      argument_key = value.get<std::string>();
    }
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxJsonNesting) {
      if (member == "args" && !parsed.too_deep_under) parsed.too_deep_under = argument_key;
      return false;
    }
    return true;
  };
  parsed.value = Json::parse(message, limit, /*allow_exceptions=*/false);
  return parsed;
}

}  // namespace

void route_bridge_message(std::string_view message, Host& host, CommandHandler& handler,
                          CommandReply::Deliver deliver) {
  ParsedMessage parsed = parse_message(message);
  Json& value = parsed.value;
  const bool well_formed = value.is_object() && value.contains("cmd") && value["cmd"].is_string();
  if (!well_formed) {
    CommandReply("(unnamed)", std::move(deliver)).reject("malformed command message");
    return;
  }
  const std::string name = value["cmd"].get<std::string>();
  if (parsed.too_deep_under) {
    CommandReply(name, std::move(deliver))
        .reject("invalid args `" + *parsed.too_deep_under + "` for command `" + name +
                "`: " + nesting_too_deep_message());
    return;
  }
  CommandCall call{name, Json::object(), CommandReply(name, std::move(deliver)), &host};
  if (const auto args = value.find("args"); args != value.end() && !args->is_null()) {
    call.args = std::move(*args);
  }
  CommandReply reply = call.reply;  // kept in case the handler declines the call
  if (!handler.handle(call)) reply.reject("command " + call.name + " not found");
}

}  // namespace dz
