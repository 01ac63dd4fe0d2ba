// Turns one command message into a CommandCall for the CommandHandler (the command dispatcher).
// Its callers: the GTK web view for the page's bridge script, and dz-headless for its JSON lines
// and its HTTP requests, which first post the message to the UI thread. Call it on the UI thread
// (the handler expects it there). The answer leaves through `deliver` exactly once, from whatever
// thread the command answers on, also for a malformed message, arguments nested too deeply or an
// unknown command (those three are answered before this returns).
#pragma once

#include <string_view>

#include "host/command_handler.h"

namespace dz {

// `message` is the JSON text the script posts: {"cmd": "<name>", "args": <value>}. A missing or
// null "args" reads as an empty object. Arguments nested deeper than kMaxJsonNesting
// (base/json_text.h) are refused with an invalid-argument error before any command sees them.
// `host` is the platform that received it.
void route_bridge_message(std::string_view message, Host& host, CommandHandler& handler,
                          CommandReply::Deliver deliver);

}  // namespace dz
