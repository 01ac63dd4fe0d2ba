#include "transfer/content_range.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using dz::ContentRange;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(ContentRange, ParsesOneSatisfiedRangeOrNothing) {
  struct Case {
    const char* value;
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
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.value;
    if (!parsed) continue;
    EXPECT_EQ(parsed->first, c.parsed->first) << c.value;
    EXPECT_EQ(parsed->last, c.parsed->last) << c.value;
    EXPECT_EQ(parsed->complete, c.parsed->complete) << c.value;
  }
}

TEST(ContentRange, FitsOnlyTheAskedBytesOfAFileOfTheKnownSize) {
  struct Case {
    std::optional<ContentRange> served;
    std::uint64_t first;
    std::optional<std::uint64_t> last;  // absent: to the end
    std::uint64_t total;
    bool fits;
  };
  const Case cases[] = {
      {ContentRange{100, 199, 1000}, 100, 199, 1000, true},
      {ContentRange{100, 999, 1000}, 100, std::nullopt, 1000, true},
      {ContentRange{100, 199, std::nullopt}, 100, 199, 1000, true},
      {ContentRange{100, 199, 5000}, 100, 199, 0, true},           // size unknown
      {ContentRange{100, 199, 5000}, 100, std::nullopt, 0, true},  // to an unknown end
      // Fewer or more bytes than asked: as likely the leftover answer to another request.
      {ContentRange{100, 150, 1000}, 100, 199, 1000, false},
      {ContentRange{100, 250, 1000}, 100, 199, 1000, false},
      {ContentRange{100, 998, 1000}, 100, std::nullopt, 1000, false},
      {ContentRange{0, 99, 1000}, 100, 199, 1000, false},
      {ContentRange{101, 199, 1000}, 100, 199, 1000, false},
      {ContentRange{100, 199, 1001}, 100, 199, 1000, false},
      {std::nullopt, 100, 199, 1000, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dz::content_range_fits(c.served, c.first, c.last, c.total), c.fits)
        << dz::describe_content_range(c.served) << " for " << c.first << "-"
        << (c.last ? std::to_string(*c.last) : "") << " of " << c.total;
  }
  EXPECT_EQ(dz::describe_content_range(ContentRange{0, 9, std::nullopt}), "bytes 0-9/*");
  EXPECT_EQ(dz::describe_content_range(std::nullopt), "no usable Content-Range");
}

}  // namespace
