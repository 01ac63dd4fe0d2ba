/*
 * Checks the hex helpers: encoding each byte as two digits, high digit first, and reading single
 * digits of either case.
 */
#include "base/hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Hex, EncodesEveryByteAsTwoDigitsHighFirst) {
  EXPECT_EQ(dz::hex::encode({}), "");
  const std::vector<unsigned char> bytes = {0x00, 0x09, 0x0a, 0xf0, 0xff};
  EXPECT_EQ(dz::hex::encode(bytes), "00090af0ff");
  std::string upper;
  dz::hex::append_byte(upper, 0xab, dz::hex::Letters::Upper);
  EXPECT_EQ(upper, "AB");
}

TEST(Hex, ReadsDigitsOfEitherCaseAndNothingBesideThem) {
  const std::string digits = "0123456789abcdefABCDEF";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Indexes 16 to 21 hold A to F, so 6 is taken off: 'A' at index 16 gives 10.
    EXPECT_EQ(dz::hex::digit_value(digits[i]),
              i < 16 ? static_cast<int>(i) : static_cast<int>(i) - 6)
        << digits[i];
  }
  for (const char c : {'/', ':', '@', 'G', '`', 'g', ' ', '\0', '\xff'}) {
    EXPECT_EQ(dz::hex::digit_value(c), -1) << static_cast<int>(c);
    EXPECT_FALSE(dz::hex::is_digit(c));
  }
}

}  // namespace
