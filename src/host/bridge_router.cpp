#include "host/bridge_router.h"

namespace dz {

void route_bridge_message(std::string_view message, Host& host, CommandHandler& handler,
                          CommandReply::Deliver deliver) {
  const auto parsed = nlohmann::ordered_json::parse(message, nullptr, /*allow_exceptions=*/false);
  const bool well_formed =
      parsed.is_object() && parsed.contains("cmd") && parsed["cmd"].is_string();
  if (!well_formed) {
    CommandReply("(unnamed)", std::move(deliver)).reject("malformed command message");
    return;
  }
  CommandCall call{parsed["cmd"].get<std::string>(), nlohmann::ordered_json::object(),
                   CommandReply(parsed["cmd"].get<std::string>(), std::move(deliver)), &host};
  if (const auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) {
    call.args = *args;
  }
  CommandReply reply = call.reply;  // kept in case the handler declines the call
  if (!handler.handle(call)) reply.reject("command " + call.name + " not found");
}

}  // namespace dz
