/*
 * Tests CommandArgs, which reads one command's named arguments from a parsed JSON value and
 * reports each failure as text naming the key and the command. Each Reader calls one accessor and
 * reduces its Result to "ok" or the error text, so a single table covers every accessor. Errors
 * take the form "invalid args `key` for command `cmd`: ", followed by the JSON found and the type
 * expected.
 */
#include "commands/command_args.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using json = nlohmann::ordered_json;

// What one reader made of the arguments: "ok" or the error text.
using Reader = std::function<std::string(const dz::CommandArgs&)>;

template <typename T>
std::string outcome(const dz::Result<T>& result) {
  // A Result that tests true is a success; otherwise its error text is returned.
  return result ? "ok" : result.error();
}

const Reader kText = [](const dz::CommandArgs& a) { return outcome(a.text("id")); };
const Reader kBoolean = [](const dz::CommandArgs& a) { return outcome(a.boolean("deleteFile")); };
const Reader kInteger = [](const dz::CommandArgs& a) { return outcome(a.integer("epochMillis")); };
const Reader kRequest = [](const dz::CommandArgs& a) { return outcome(a.request("req")); };
const Reader kRequests = [](const dz::CommandArgs& a) { return outcome(a.requests("items")); };
const Reader kSettings = [](const dz::CommandArgs& a) { return outcome(a.settings("settings")); };
const Reader kOptional = [](const dz::CommandArgs& a) {
  return outcome(a.optional_text("defaultPath"));
};

TEST(CommandArgs, StrictReadingTable) {
  struct Case {
    const char* args;
    Reader reader;
    std::string expected;
  };
  const std::string p = "invalid args ";
  // Extra keys are ignored, key names are exact and case-sensitive, and a non-object argument such
  // as an array or string reads as a missing key. For required text, null is a type error, while
  // optional_text accepts an absent key or null.
  const Case cases[] = {
      {R"({"id":"a"})", kText, "ok"},
      {R"({"id":""})", kText, "ok"},
      {R"({"id":"a","other":1})", kText, "ok"},
      {R"({})", kText, p + "`id` for command `cmd`: missing required key"},
      {R"({"Id":"a"})", kText, p + "`id` for command `cmd`: missing required key"},
      {R"({"id":null})", kText,
       p + "`id` for command `cmd`: invalid type: null, expected a string"},
      {R"({"id":5})", kText,
       p + "`id` for command `cmd`: invalid type: number 5, expected a string"},
      {R"([])", kText, p + "`id` for command `cmd`: missing required key"},
      {R"("id")", kText, p + "`id` for command `cmd`: missing required key"},
      {R"({"deleteFile":true})", kBoolean, "ok"},
      {R"({"deleteFile":"true"})", kBoolean,
       p + "`deleteFile` for command `cmd`: invalid type: string \"true\", expected a boolean"},
      {R"({"deleteFile":1})", kBoolean,
       p + "`deleteFile` for command `cmd`: invalid type: number 1, expected a boolean"},
      {R"({"delete_file":true})", kBoolean,
       p + "`deleteFile` for command `cmd`: missing required key"},
      {R"({"epochMillis":-5})", kInteger, "ok"},
      {R"({"epochMillis":9223372036854775807})", kInteger, "ok"},
      {R"({"epochMillis":9223372036854775808})", kInteger,
       p + "`epochMillis` for command `cmd`: invalid type: number 9223372036854775808, expected a "
           "signed 64-bit integer"},
      {R"({"epochMillis":1.5})", kInteger,
       p + "`epochMillis` for command `cmd`: invalid type: number 1.5, expected a signed 64-bit "
           "integer"},
      {R"({"epochMillis":1.0})", kInteger,
       p + "`epochMillis` for command `cmd`: invalid type: number 1.0, expected a signed 64-bit "
           "integer"},
      {R"({"epochMillis":1e3})", kInteger,
       p + "`epochMillis` for command `cmd`: invalid type: number 1000.0, expected a signed 64-bit "
           "integer"},
      {R"({"req":{"url":"http://x/"}})", kRequest, "ok"},
      {R"({"req":{}})", kRequest, p + "`req` for command `cmd`: missing field `url`"},
      {R"({"req":{"url":"u","chunks_count":-1}})", kRequest,
       p + "`req` for command `cmd`: invalid type: number -1, expected an unsigned 64-bit integer "
           "at chunks_count"},
      {R"({"req":{"url":"u","chunks_count":-0}})", kRequest,
       p + "`req` for command `cmd`: invalid type: number -0, expected an unsigned 64-bit integer "
           "at chunks_count"},
      {R"({"req":{"url":"u","start_now":"yes","chunks_count":-1}})", kRequest,
       p + "`req` for command `cmd`: invalid type: string \"yes\", expected a boolean at "
           "start_now"},
      {R"({"items":[]})", kRequests, "ok"},
      {R"({"items":[{"url":"a"},{"url":"b"}]})", kRequests, "ok"},
      {R"({"items":[{"url":"a"},{"filename":"b"}]})", kRequests,
       p + "`items` for command `cmd`: missing field `url` at [1]"},
      {R"({"items":{"url":"a"}})", kRequests,
       p + "`items` for command `cmd`: invalid type: an object, expected an array"},
      {R"({"settings":{"max_concurrent_downloads":3,"default_chunks_count":8,
          "default_save_dir":"/d","auto_start":true,"show_completion_notification":true}})",
       kSettings, "ok"},
      {R"({"settings":{"max_concurrent_downloads":3,"default_chunks_count":8,
          "default_save_dir":"/d","show_completion_notification":true}})",
       kSettings, p + "`settings` for command `cmd`: missing field `auto_start`"},
      {R"({})", kOptional, "ok"},
      {R"({"defaultPath":null})", kOptional, "ok"},
      {R"({"defaultPath":"/tmp"})", kOptional, "ok"},
      {R"({"defaultPath":false})", kOptional,
       p + "`defaultPath` for command `cmd`: invalid type: boolean false, expected a string"},
  };
  for (const auto& c : cases) {
    const json args = json::parse(c.args);
    EXPECT_EQ(c.reader(dz::CommandArgs("cmd", args)), c.expected) << c.args;
  }
}

TEST(CommandArgs, ValuesAreReadAsGiven) {
  const json args =
      json::parse(R"({"id":" a\u0000b ","epochMillis":-9223372036854775808,"defaultPath":"/x y"})");
  const dz::CommandArgs read("cmd", args);
  EXPECT_EQ(*read.text("id"), std::string(" a\0b ", 5));
  EXPECT_EQ(*read.integer("epochMillis"), INT64_MIN);
  EXPECT_EQ(*read.optional_text("defaultPath"), "/x y");
  // An absent optional key gives a successful Result holding nullopt, not an error.
  EXPECT_EQ(*dz::CommandArgs("cmd", json::parse("{}")).optional_text("defaultPath"), std::nullopt);
}

}  // namespace
