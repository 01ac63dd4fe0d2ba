// Turns one message of the bridge script into a command call for the CommandHandler. UI thread
// (it calls the handler). Platform back ends receive the message text and call this; the answer
// leaves through `deliver`, exactly once, also for a malformed message or an unknown command.
#pragma once

#include <string_view>

#include "host/command_handler.h"

namespace dz {

// `message` is the JSON text the script posts: {"cmd": "<name>", "args": <value>}. A missing or
// null "args" reads as an empty object. Arguments nested deeper than kMaxJsonNesting
// (models/json_text.h) are refused with an invalid-argument error before any command sees them.
// `host` is the platform that received it.
void route_bridge_message(std::string_view message, Host& host, CommandHandler& handler,
                          CommandReply::Deliver deliver);

}  // namespace dz
