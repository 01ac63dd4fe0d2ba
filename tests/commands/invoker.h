// Invokes commands on a handler the way the bridge does, and waits for the envelope.
#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/command_handler.h"

namespace dz::test {

struct Invocation {
  bool handled = false;
  bool answered_by_handler = false;          // answered before handle() returned
  std::shared_future<std::string> envelope;  // ready once the call is answered

  // The envelope text; "(no answer)" when none came within the time-out.
  std::string wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    if (!handled) return "(not handled)";
    if (envelope.wait_for(timeout) != std::future_status::ready) return "(no answer)";
    return envelope.get();
  }
};

// Hands the call, received by `host`, to the handler on this thread; `deliveries` counts the
// answers it produced.
inline Invocation start(CommandHandler& handler, Host* host, std::string_view name,
                        std::string_view args,
                        std::shared_ptr<std::atomic<int>> deliveries = nullptr) {
  auto answered = std::make_shared<std::promise<std::string>>();
  Invocation invocation;
  invocation.envelope = answered->get_future().share();
  CommandCall call{std::string(name), nlohmann::ordered_json::parse(args),
                   CommandReply(std::string(name),
                                [answered, deliveries](std::string envelope) {
                                  if (deliveries) ++*deliveries;
                                  answered->set_value(std::move(envelope));
                                }),
                   host};
  invocation.handled = handler.handle(call);
  invocation.answered_by_handler = call.reply.answered();
  return invocation;
}

inline std::string invoke(CommandHandler& handler, Host* host, std::string_view name,
                          std::string_view args = "{}") {
  return start(handler, host, name, args).wait();
}

}  // namespace dz::test
