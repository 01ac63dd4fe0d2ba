/*
 * Table-driven checks of the Content-Range helpers: parse_content_range turns a header value into
 * one satisfied range or nothing, and fit_content_range sorts a served range against the asked
 * bytes and file size as Exact, Shorter or Wrong. describe_content_range gives the text used in
 * failure messages. Each case is tagged with its input so a failing row names itself.
 */
#include "transfer/content_range.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using dz::ContentRange;

// The 64-bit limit puts the parser at its edge: 18446744073709551615 still parses as a total,
// while 18446744073709551616 overflows and yields nothing.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(ContentRange, ParsesOneSatisfiedRangeOrNothing) {
  struct Case {
    const char* value;
    // Absent means the value must be rejected; a "*" total leaves the third field absent.
    std::optional<ContentRange> parsed;
  };
  const Case cases[] = {
      {"bytes 0-499/1234", ContentRange{0, 499, 1234}},
      {"bytes 500-500/501", ContentRange{500, 500, 501}},
      {"  BYTES\t7-9/*  ", ContentRange{7, 9, std::nullopt}},
      {"bytes 0-18446744073709551614/18446744073709551615", ContentRange{0, kMax - 1, kMax}},
      {"bytes 0-18446744073709551616/*", std::nullopt},  // overflow
      {"bytes */1234", std::nullopt},                    // unsatisfied
      {"bytes 9-7/10", std::nullopt},                    // last below first
      {"bytes 0-10/10", std::nullopt},                   // last past the end
      {"bytes 0-9", std::nullopt},
      {"bytes -9/10", std::nullopt},
      {"bytes +1-9/10", std::nullopt},
      {"bytes 1-9/1O", std::nullopt},
      {"bytes 1 -9/10", std::nullopt},
      {"bytes=1-9/10", std::nullopt},
      {"items 1-9/10", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = dz::parse_content_range(c.value);
    // Presence is asserted first, so the field comparisons below never read an empty optional.
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.value;
    if (!parsed) continue;
    EXPECT_EQ(parsed->first, c.parsed->first) << c.value;
    EXPECT_EQ(parsed->last, c.parsed->last) << c.value;
    EXPECT_EQ(parsed->complete, c.parsed->complete) << c.value;
  }
}

TEST(ContentRange, FitsTheAskedBytesOrTheirStartOfAFileOfTheKnownSize) {
  using Fit = dz::RangeFit;
  struct Case {
    std::optional<ContentRange> served;
    std::uint64_t first;
    std::optional<std::uint64_t> last;  // absent: to the end
    // Zero means the file size is unknown, so any served total passes, as in the cases that serve
    // 5000.
    std::uint64_t total;
    Fit fit;
  };
  // Asked 100-199 of 1000: a served 100-150/1000 is Shorter, while 100-250/1000 runs past the end
  // and 101-199/1000 starts late, so both are Wrong. With no end asked and an unknown size,
  // 100-4999/5000 reaches its own total and is Exact.
  const Case cases[] = {
      {ContentRange{100, 199, 1000}, 100, 199, 1000, Fit::Exact},
      {ContentRange{100, 999, 1000}, 100, std::nullopt, 1000, Fit::Exact},
      {ContentRange{100, 199, std::nullopt}, 100, 199, 1000, Fit::Exact},
      {ContentRange{100, 199, 5000}, 100, 199, 0, Fit::Exact},                   // size unknown
      {ContentRange{100, 199, std::nullopt}, 100, std::nullopt, 0, Fit::Exact},  // unknown end
      // The asked start and an earlier end: a server that caps its answers.
      {ContentRange{100, 150, 1000}, 100, 199, 1000, Fit::Shorter},
      {ContentRange{100, 100, 1000}, 100, 199, 1000, Fit::Shorter},
      {ContentRange{100, 998, 1000}, 100, std::nullopt, 1000, Fit::Shorter},
      {ContentRange{100, 150, std::nullopt}, 100, 199, 0, Fit::Shorter},
      {ContentRange{100, 150, 5000}, 100, std::nullopt, 0, Fit::Shorter},  // size unknown
      {ContentRange{100, 4999, 5000}, 100, std::nullopt, 0, Fit::Exact},
      // More bytes than asked, another start, another size, no header.
      {ContentRange{100, 250, 1000}, 100, 199, 1000, Fit::Wrong},
      {ContentRange{0, 99, 1000}, 100, 199, 1000, Fit::Wrong},
      {ContentRange{101, 199, 1000}, 100, 199, 1000, Fit::Wrong},
      {ContentRange{100, 199, 1001}, 100, 199, 1000, Fit::Wrong},
      {ContentRange{100, 150, 1001}, 100, 199, 1000, Fit::Wrong},
      {std::nullopt, 100, 199, 1000, Fit::Wrong},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dz::fit_content_range(c.served, c.first, c.last, c.total), c.fit)
        << dz::describe_content_range(c.served) << " for " << c.first << "-"
        << (c.last ? std::to_string(*c.last) : "") << " of " << c.total;
  }
  // A "*" total is written back as "*", in the header's own form.
  EXPECT_EQ(dz::describe_content_range(ContentRange{0, 9, std::nullopt}), "bytes 0-9/*");
  EXPECT_EQ(dz::describe_content_range(std::nullopt), "no usable Content-Range");
}

}  // namespace
