/*
 * Exercises the readers that turn JSON into AddDownloadRequest values. A request may be an object,
 * in which only url is required, or an array of exactly six elements. A list of requests fails as
 * a whole if any element fails. Failures come back as text that the tests compare exactly.
 */
#include "models/add_download_request.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

TEST(ReadAddDownloadRequest, OnlyUrlIsRequired) {
  auto read = dz::read_add_download_request(json::parse(R"({"url":"http://x/a"})"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->url, "http://x/a");
  // Every optional field stays empty when it is absent.
  EXPECT_FALSE(read->filename || read->save_dir || read->chunks_count || read->start_now ||
               read->scheduled_at);

  auto missing = dz::read_add_download_request(json::parse(R"({"filename":"a"})"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "missing field `url`");
}

TEST(ReadAddDownloadRequest, ObjectAndArrayForms) {
  struct Case {
    const char* name;
    const char* value;
    bool reads;
  };
  const Case cases[] = {
      {"every field",
       R"({"url":"u","filename":"f","save_dir":"d","chunks_count":4,)"
       R"("start_now":false,"scheduled_at":-3})",
       true},
      {"nulls for optionals", R"({"url":"u","filename":null,"chunks_count":null})", true},
      {"url null", R"({"url":null})", false},
      {"chunks as string", R"({"url":"u","chunks_count":"4"})", false},
      {"negative chunks", R"({"url":"u","chunks_count":-1})", false},
      {"start_now as number", R"({"url":"u","start_now":1})", false},
      {"six-element array", R"(["u", "f", null, 2, true, null])", true},
      {"five-element array", R"(["u", "f", null, 2, true])", false},
      {"seven-element array", R"(["u", "f", null, 2, true, null, null])", false},
      {"a string", R"("http://x")", false},
  };
  for (const auto& c : cases) {
    auto read = dz::read_add_download_request(json::parse(c.value));
    EXPECT_EQ(read.ok(), c.reads) << c.name << (read ? "" : ": " + read.error());
  }
  auto full = dz::read_add_download_request(json::parse(cases[0].value));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->chunks_count, 4u);
  EXPECT_EQ(full->start_now, false);
  // scheduled_at is signed, so -3 reads back unchanged.
  EXPECT_EQ(full->scheduled_at, -3);
}

TEST(ReadAddDownloadRequests, ReadsAListOfMixedFormsOrFailsAsAWhole) {
  auto read = dz::read_add_download_requests(
      json::parse(R"([{"url":"a"}, ["b", null, null, null, null, 5]])"));
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[1].url, "b");
  EXPECT_EQ((*read)[1].scheduled_at, 5);

  auto bad = dz::read_add_download_requests(json::parse(R"([{"url":"a"}, {"url":1}])"));
  ASSERT_FALSE(bad.ok());
  // The error text carries the failing element's index and field as a path suffix.
  EXPECT_EQ(bad.error(), "invalid type: number 1, expected a string at [1].url");
  // A single object is not a list and is refused.
  EXPECT_FALSE(dz::read_add_download_requests(json::parse(R"({"url":"a"})")).ok());
}

}  // namespace
