/*
 * Tests for route_bridge_message, which parses one JSON message, hands its command to a
 * CommandHandler and delivers exactly one envelope through the reply. They cover argument
 * fidelity, unknown or malformed commands, the nesting limit, replies answered several times,
 * dropped, kept or answered from other threads, and the text form of envelopes. A shared
 * NoWindowHost is passed as the host of each call.
 */
#include "host/bridge_router.h"

#include "host/no_window_host.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace dz {
namespace {

using nlohmann::json;

// Knows a few commands: echo (answers its args), fail (an error text), twice (answers two
// times), drop (takes the reply and lets it go unanswered), later (keeps the reply for the test).
class RecordingHandler final : public CommandHandler {
 public:
  // Every call is recorded before dispatch; returning false for an unknown name makes the router
  // answer "command <name> not found".
  bool handle(CommandCall& call) override {
    calls.push_back(call.name);
    hosts.push_back(call.host);
    if (call.name == "echo") {
      call.reply.resolve(call.args);
    } else if (call.name == "fail") {
      call.reply.reject("Download not found");
    } else if (call.name == "twice") {
      // Only the first answer may reach the page; the later resolve and reject must be ignored.
      call.reply.resolve("first");
      call.reply.resolve("second");
      call.reply.reject("third");
    } else if (call.name == "drop") {
      // The copy goes out of scope unanswered, which the router must turn into an "ended without
      // an answer" error.
      CommandReply taken = call.reply;
      (void)taken;
    } else if (call.name == "later") {
      kept.emplace(call.reply);
    } else {
      return false;
    }
    return true;
  }

  std::vector<std::string> calls;
  std::vector<Host*> hosts;
  std::optional<CommandReply> kept;
};

// Collects the envelopes one message produced.
struct Answers {
  // Guards envelopes because replies can be delivered from other threads.
  std::mutex mutex;
  std::vector<std::string> envelopes;

  CommandReply::Deliver deliver() {
    return [this](std::string envelope) {
      std::lock_guard lock(mutex);
      envelopes.push_back(std::move(envelope));
    };
  }
  json only() {
    std::lock_guard lock(mutex);
    EXPECT_EQ(envelopes.size(), 1u);
    // Returns a null value when nothing arrived, after the EXPECT_EQ has already failed the test.
    return envelopes.empty() ? json() : json::parse(envelopes.front());
  }
};

NoWindowHost& test_host() {
  // A function-local static, so every call and test sees the same host address.
  static NoWindowHost host;
  return host;
}

json route(RecordingHandler& handler, std::string_view message) {
  Answers answers;
  route_bridge_message(message, test_host(), handler, answers.deliver());
  // Dropping the last kept copy makes its missing-answer error arrive before only() reads the
  // envelopes.
  handler.kept.reset();  // a kept reply answers when its last copy goes
  return answers.only();
}

json ok(json value) {
  return json{{"ok", true}, {"value", std::move(value)}};
}
json error(std::string text) {
  return json{{"ok", false}, {"error", std::move(text)}};
}

TEST(BridgeRouterTest, ArgumentsTravelAsJsonUntouched) {
  RecordingHandler handler;
  // Text that could break out of a script or a string literal, U+2028, an embedded NUL and the
  // largest 64-bit unsigned integer must all come back equal.
  const json args = {
      {"text", "</script><script>alert(1)</script>"},
      {"quote", "'); alert(1); //\"\\`${x}"},
      {"unicode", "\u03a9 \xf0\x9f\x98\x80 \u2028"},
      {"nul", std::string("a\0b", 3)},
      {"numbers", {0, -1, 1.5, 18446744073709551615ull}},
      {"nested", {{"a", {nullptr, true, false}}}},
  };
  const json message = {{"cmd", "echo"}, {"args", args}};
  EXPECT_EQ(route(handler, message.dump()), ok(args));
  EXPECT_EQ(handler.hosts, std::vector<Host*>{&test_host()}) << "the call names its host";
}

TEST(BridgeRouterTest, UnknownNamesAreNotFound) {
  RecordingHandler handler;
  // Names match exactly: no case folding and no trimming of spaces or newlines.
  for (const std::string name : {"nope", "Echo", "echo ", " echo", "", "echo\n"}) {
    const json message = {{"cmd", name}, {"args", json::object()}};
    EXPECT_EQ(route(handler, message.dump()), error("command " + name + " not found")) << name;
  }
}

TEST(BridgeRouterTest, MalformedMessagesGetOneError) {
  RecordingHandler handler;
  // Non-objects, a non-string or missing cmd, truncated JSON and a duplicate cmd key all get the
  // same error, and the handler is never called.
  for (const std::string_view message :
       {"", "not json", "[]", "\"echo\"", "{\"cmd\":5}", "{\"args\":{}}", "{\"cmd\":null}",
        "{\"cmd\":\"echo\"", "{\"cmd\":\"echo\",\"cmd\":[]}"}) {
    EXPECT_EQ(route(handler, message), error("malformed command message")) << message;
  }
  EXPECT_TRUE(handler.calls.empty());
}

TEST(BridgeRouterTest, MissingOrNullArgsReadAsAnEmptyObject) {
  RecordingHandler handler;
  EXPECT_EQ(route(handler, R"({"cmd":"echo"})"), ok(json::object()));
  EXPECT_EQ(route(handler, R"({"cmd":"echo","args":null})"), ok(json::object()));
  // Only a missing or null args becomes an object; an array is passed as it is.
  EXPECT_EQ(route(handler, R"({"cmd":"echo","args":[1,"x"]})"), ok(json::array({1, "x"})));
}

// `levels` arrays, one inside the other, around a 0.
std::string nested(int levels) {
  // For example nested(2) is "[[0]]".
  return std::string(levels, '[') + "0" + std::string(levels, ']');
}

TEST(BridgeRouterTest, ArgumentsNestedTooDeeplyAreRefusedBeforeAnyCommand) {
  RecordingHandler handler;
  // The message and its args object are two levels; 62 more stay within the limit of 64.
  const std::string fits = nested(62);
  EXPECT_EQ(route(handler, R"({"cmd":"echo","args":{"req":)" + fits + "}}"),
            ok(json{{"req", json::parse(fits)}}));
  const std::string too_deep = "nesting deeper than 64 levels";
  // 63 levels under the message and its args object make 65, one over the limit; the error names
  // the member that went too deep.
  EXPECT_EQ(route(handler, R"({"cmd":"echo","args":{"id":"x","req":)" + nested(63) + "}}"),
            error("invalid args `req` for command `echo`: " + too_deep));
  // 100,000 levels must be refused with the same error and not exhaust the stack.
  EXPECT_EQ(route(handler, R"({"cmd":"echo","args":{"req":)" + nested(100'000) + "}}"),
            error("invalid args `req` for command `echo`: " + too_deep));
  EXPECT_EQ(route(handler, R"({"cmd":"echo","args":)" + nested(100'000) + "}"),
            error("invalid args `args` for command `echo`: " + too_deep));
  EXPECT_EQ(handler.calls, std::vector<std::string>{"echo"}) << "only the call that fits ran";
  // A member the router does not read is left out, whatever it holds.
  EXPECT_EQ(route(handler, R"({"cmd":"echo","id":)" + nested(100'000) + R"(,"args":{"a":1}})"),
            ok(json{{"a", 1}}));
}

TEST(BridgeRouterTest, EveryCallIsAnsweredExactlyOnce) {
  RecordingHandler handler;
  EXPECT_EQ(route(handler, R"({"cmd":"fail","args":{}})"), error("Download not found"));
  EXPECT_EQ(route(handler, R"({"cmd":"twice","args":{}})"), ok("first"));
  EXPECT_EQ(route(handler, R"({"cmd":"drop","args":{}})"),
            error("command drop ended without an answer"));
  EXPECT_EQ(route(handler, R"({"cmd":"later","args":{}})"),
            error("command later ended without an answer"));
}

TEST(BridgeRouterTest, AnswerFromAnotherThreadArrivesOnce) {
  RecordingHandler handler;
  Answers answers;
  route_bridge_message(R"({"cmd":"later","args":{}})", test_host(), handler, answers.deliver());
  ASSERT_TRUE(handler.kept);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Each thread holds its own copy of the kept reply and all eight race to resolve it.
    threads.emplace_back([reply = *handler.kept, i] { reply.resolve(i); });
  }
  for (auto& t : threads) t.join();
  // Dropping the last copy after the threads have joined must add no second envelope.
  handler.kept.reset();
  const json answer = answers.only();
  EXPECT_EQ(answer["ok"], true);
  // Which thread won is not fixed, so only the type of the value is checked.
  EXPECT_TRUE(answer["value"].is_number_integer());
}

TEST(BridgeRouterTest, InvalidUtf8InAnAnswerIsReplacedNotThrown) {
  Answers answers;
  CommandReply("x", answers.deliver()).resolve(std::string("bad \xff\xfe end"));
  // Each invalid byte (0xff, 0xfe) becomes U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(answers.only()["value"], "bad \xef\xbf\xbd\xef\xbf\xbd end");
}

// A list answer arrives as text already written; the envelope around it must be the very text the
// page would get for the same value, members in their order.
TEST(BridgeRouterTest, AnswerGivenAsTextHasTheEnvelopeOfTheSameValue) {
  const std::string value_text = R"([{"b":1,"a":[null,"x\n"]},[],{}])";
  Answers as_text;
  CommandReply("x", as_text.deliver()).resolve_compact(value_text);
  Answers as_value;
  // ordered_json keeps "b" ahead of "a", so the two envelopes can match text for text.
  CommandReply("x", as_value.deliver()).resolve(nlohmann::ordered_json::parse(value_text));
  ASSERT_EQ(as_text.envelopes.size(), 1u);
  ASSERT_EQ(as_value.envelopes.size(), 1u);
  EXPECT_EQ(as_text.envelopes[0], as_value.envelopes[0]);
  // The pre-written text is placed verbatim inside a compact envelope.
  EXPECT_EQ(as_text.envelopes[0], R"({"ok":true,"value":)" + value_text + "}");
}

}  // namespace
}  // namespace dz
