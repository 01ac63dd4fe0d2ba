/*
 * Implements the one-shot reply. Every copy of a CommandReply shares one State through a
 * shared_ptr. The State's atomic flag lets only the first answer reach the deliver callback. Its
 * destructor runs when the last copy goes and rejects a call that was never answered. Envelopes
 * are compact JSON text, and invalid UTF-8 is replaced rather than thrown on.
 */
#include "host/command_reply.h"

#include <atomic>
#include <string_view>
#include <utility>

namespace dz {

namespace {

std::string dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

struct CommandReply::State {
  std::string command;
  Deliver deliver;
  std::atomic<bool> answered{false};

  void answer(std::string envelope) {
    // exchange tests and claims the flag in one atomic step, so when two threads answer at once
    // only one envelope is delivered and the other returns here.
    if (answered.exchange(true)) return;
    deliver(std::move(envelope));
  }

  ~State() {
    if (!answered.load()) answer(error_envelope("command " + command + " ended without an answer"));
  }
};

CommandReply::CommandReply(std::string command, Deliver deliver)
    : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->deliver = std::move(deliver);
}

void CommandReply::resolve(const nlohmann::ordered_json& value) const {
  state_->answer(ok_envelope(value));
}

void CommandReply::reject(const std::string& error) const {
  state_->answer(error_envelope(error));
}

void CommandReply::resolve_compact(std::string value_text) const {
  state_->answer(ok_envelope_of_text(std::move(value_text)));
}

bool CommandReply::answered() const {
  return state_->answered.load();
}

std::string ok_envelope(const nlohmann::ordered_json& value) {
  return ok_envelope_of_text(dump(value));
}

// The envelope is written around the value's text rather than built as a tree holding a copy of
// the value.
std::string ok_envelope_of_text(std::string value_text) {
  // For the value 42, the text "42" becomes {"ok":true,"value":42}: kHead is inserted in front and
  // a closing brace is appended.
  constexpr std::string_view kHead = "{\"ok\":true,\"value\":";
  value_text.insert(0, kHead);
  value_text += '}';
  return value_text;
}

std::string error_envelope(const std::string& error) {
  nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
  envelope["ok"] = false;
  envelope["error"] = error;
  return dump(envelope);
}

}  // namespace dz
