// The page's commands as the native side receives them.
//
// The bridge, on the UI thread, turns each invocation of the page's host object into a
// CommandCall and offers it to the one CommandHandler (the command dispatcher). The handler
// answers through call.reply -- from any thread, at any later time -- and the bridge hands the
// answer to the page on the UI thread. Every call is answered exactly once: later answers are
// ignored, and a call whose every reply copy is dropped unanswered is rejected by the bridge.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "host/command_reply.h"

namespace dz {

class Host;

struct CommandCall {
  std::string name;
  nlohmann::ordered_json args;  // a JSON object unless the page passed something else
  CommandReply reply;
  // The platform that received the call; its desktop services (file opener, folder picker)
  // serve the commands that need them. Outlives every call.
  Host* host = nullptr;
};

class CommandHandler {
 public:
  virtual ~CommandHandler() = default;

  // UI thread; must return quickly (long work belongs on other threads). Returns false when
  // `call.name` is none of its commands, without having answered; the bridge then answers
  // "command {name} not found".
  virtual bool handle(CommandCall& call) = 0;
};

}  // namespace dz
