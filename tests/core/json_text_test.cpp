/*
 * Checks the project's JSON text layer: parse_json_document must accept exactly one strict JSON
 * document and reject what a lenient parser lets through, its errors must use the project's own
 * wording, and the indented and compact writers must give fixed layouts and escapes. Each test
 * feeds literal text or a small ordered tree and compares exact strings or the ok flag.
 */
#include "base/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the table: a label for failure output, the input text, and whether it must parse.
struct DocumentCase {
  const char* name;
  std::string text;
  bool parses;
};

TEST(ParseJsonDocument, AcceptsOneDocumentAndRejectsWhatTheDefaultParserTolerates) {
  // Duplicate keys are refused only within one object, so the same key in sibling objects or at
  // two depths still parses. Only space, tab, CR and LF count as white space around the document,
  // so a form feed or a byte-order mark fails.
  const DocumentCase cases[] = {
      {"empty array", "[]", true},
      {"trailing white space", "[] \t\r\n", true},
      {"leading white space", " \n{}", true},
      {"same key in sibling objects", R"([{"a":1},{"a":2}])", true},
      {"same key at two depths", R"({"a":{"a":1}})", true},
      {"empty text", "", false},
      {"only white space", "  \n", false},
      {"byte-order mark", "\xEF\xBB\xBF[]", false},
      {"second document", "[][]", false},
      {"trailing comma after document", "[],", false},
      {"trailing comma inside array", "[1,]", false},
      {"trailing comma inside object", R"({"a":1,})", false},
      {"line comment", "[] // note", false},
      {"block comment", "/* c */ []", false},
      {"duplicate key at top level", R"({"a":1,"a":1})", false},
      {"duplicate key in nested object", R"([{"x":{"b":1,"c":2,"b":3}}])", false},
      {"trailing garbage", "[]x", false},
      {"form feed is not white space", "[]\f", false},
  };
  for (const auto& c : cases) {
    auto result = dz::parse_json_document(c.text);
    // The error text is appended only when parsing failed, so a mismatch shows the reason.
    EXPECT_EQ(result.ok(), c.parses) << c.name << (result ? "" : ": " + result.error());
  }
}

TEST(ParseJsonDocument, NamesTheDuplicateKeyAndDropsTheLibraryTag) {
  auto duplicate = dz::parse_json_document(R"({"url":"a","url":"b"})");
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error(), "duplicate field `url`");

  auto syntax = dz::parse_json_document("[1,");
  ASSERT_FALSE(syntax.ok());
  EXPECT_EQ(syntax.error().find("[json.exception"), std::string::npos) << syntax.error();
  EXPECT_NE(syntax.error().find("line 1"), std::string::npos) << syntax.error();
}

TEST(JsonLayouts, IndentedUsesTwoSpacesAndNoFinalLineBreakCompactHasNoWhiteSpace) {
  // Keys go in as b, a, c, so the expected texts also prove that insertion order is kept rather
  // than sorted.
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["b"] = 1;
  value["a"] = nlohmann::ordered_json::array();
  value["c"] = nlohmann::ordered_json::array({true, nullptr});
  EXPECT_EQ(dz::to_indented_text(value),
            "{\n  \"b\": 1,\n  \"a\": [],\n  \"c\": [\n    true,\n    null\n  ]\n}");
  EXPECT_EQ(dz::to_compact_text(value), R"({"b":1,"a":[],"c":[true,null]})");
}

TEST(JsonLayouts, EscapesOnlyQuoteBackslashAndControlCharacters) {
  nlohmann::ordered_json text = std::string("a\"b\\c/d\x01\n\x7f\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(dz::to_compact_text(text), "\"a\\\"b\\\\c/d\\u0001\\n\x7f\xC3\xA9\xE2\x82\xAC\"");
}

TEST(JsonLayouts, StrayInvalidByteIsReplacedRatherThanFailingTheWholeText) {
  nlohmann::ordered_json text = std::string(
      "a\xFF"
      "b");
  // The lone 0xFF byte becomes the three-byte replacement character, and the text around it is
  // kept.
  EXPECT_EQ(dz::to_indented_text(text),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

}  // namespace
