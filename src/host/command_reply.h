// The one-shot answer of a page command. Copies share one answer: the first resolve() or reject()
// is delivered, later ones are ignored; when the last copy goes away unanswered, the call is
// rejected with "command {name} ended without an answer". Any thread.
//
// The answer reaches the page as an envelope, JSON text: {"ok":true,"value":V} or
// {"ok":false,"error":"text"}, compact, with the members of objects in V in the order the value
// holds them (records list their fields in declaration order). Invalid UTF-8 in texts is
// replaced, never thrown on.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace dz {

class CommandReply {
 public:
  // Receives the envelope once. It may run on any thread; the bridge's moves it to the UI thread.
  using Deliver = std::function<void(std::string envelope)>;

  CommandReply(std::string command, Deliver deliver);

  void resolve(const nlohmann::ordered_json& value) const;
  // Answers with a value given as its compact JSON text.
  void resolve_compact(std::string value_text) const;
  void reject(const std::string& error) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The envelopes, exposed for the headless driver and tests.
std::string ok_envelope(const nlohmann::ordered_json& value);
// Wraps the text in place when it has room (a long reply is then not copied).
std::string ok_envelope_of_text(std::string value_text);
std::string error_envelope(const std::string& error);

}  // namespace dz
