// The operations on short texts that the command line, the dump view and the
// image naming are built on.
#include <gtest/gtest.h>

#include <string>

#include "Texts.h"
#include "textutil/TextUtil.h"

namespace {

struct TextCase {
  std::string text;
  std::string expected;
};

TEST(LowerText, FoldsOnlyTheCapitalsAToZ) {
  const TextCase cases[] = {
      {"", ""},
      {"MYDISK", "mydisk"},
      {"a:", "a:"},
      {"/D9", "/d9"},
      {"@AZ[`az{", "@az[`az{"},  // the neighbours of A..Z stay
      {std::string("A\0B\x7F", 4), std::string("a\0b\x7F", 4)},
      // Bytes above 0x7F pass unchanged: names on this system are UTF-8.
      {"\xC0\xC1\xD0\xDF\x80\x9F\xFF", "\xC0\xC1\xD0\xDF\x80\x9F\xFF"},
      {"\xD0\x94\xD0\x98\xD0\xA1\xD0\x9A", "\xD0\x94\xD0\x98\xD0\xA1\xD0\x9A"},
  };
  for (const auto& c : cases) EXPECT_EQ(LowerText(Text(c.text)), Text(c.expected)) << c.text;
}

TEST(LowerText, KeepsAllTwoHundredAndFiftyFiveCharacters) {
  const std::string capitals(255, 'Q');
  EXPECT_EQ(LowerText(Text(capitals)), Text(std::string(255, 'q')));
}

TEST(SubRange, TakesThePositionsThatExistBetweenFirstAndLast) {
  struct Case {
    int16_t first, last;
    const char* expected;
  };
  const Case cases[] = {
      {1, 8, "ABCDEFGH"},
      {3, 2, ""},
      {7, 20, "GH"},
      {9, 9, ""},
      {1, 1, "A"},
      {8, 8, "H"},
      {4, 6, "DEF"},
      {1, 0, ""},
      {2, 32767, "BCDEFGH"},
      {5, -3, ""},
      {-32768, 32767, "ABCDEFGH"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SubRange("ABCDEFGH", c.first, c.last), ShortText(c.expected))
        << c.first << ".." << c.last;
  }
  EXPECT_EQ(SubRange("", 1, 5), ShortText(""));
}

TEST(TrimSpaces, RemovesOnlySpacesAndOnlyAtTheEnds) {
  const TextCase cases[] = {
      {"", ""},         {std::string(32, ' '), ""},
      {"  AB  ", "AB"}, {"A  B", "A  B"},
      {" A", "A"},      {"A ", "A"},
      {"AB\t", "AB\t"}, {std::string(" \0 ", 3), std::string("\0", 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpaces(Text(c.text)), Text(c.expected)) << c.text;
}

TEST(IntToText, GivesTheDecimalDigitsWithAMinusSignWhenNegative) {
  const struct {
    int32_t value;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {10, "10"},
      {1000, "1000"},
      {2147483647, "2147483647"},
      {-2147483647 - 1, "-2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(IntToText(c.value), ShortText(c.expected)) << c.value;
}

TEST(TextToInt, ReadsDecimalAndDollarHexadecimalNumbers) {
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"0", 0},
      {" 12", 12},
      {"   +12", 12},
      {"-12", -12},
      {"007", 7},
      {"$FF", 255},
      {"$ff", 255},
      {"$aB", 171},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      // A hexadecimal pattern of 32 bits is a two's-complement value.
      {"$FFFFFFFF", -1},
      {"$80000000", -2147483647 - 1},
      {"-$80000000", -2147483647 - 1},
      {"$000000000001", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToInt(c.text), c.expected) << c.text;
}

TEST(TextToInt, GivesZeroForAnythingThatIsNoWholeNumber) {
  const std::string invalid[] = {
      "",
      "    ",
      "-",
      "+",
      "$",
      "-$",
      "12 ",
      "12x",
      "x12",
      "1 2",
      "+-1",
      "$G",
      "$-1",
      "- 1",
      "1.5",
      "0x10",
      "2147483648",
      "-2147483649",
      "99999999999",
      "$100000000",
      "\t12",
      std::string("12\0", 3),
  };
  for (const auto& text : invalid) EXPECT_EQ(TextToInt(Text(text)), 0) << text;
}

TEST(ByteToHex, GivesTwoOrFourCapitalDigitsOrError) {
  const struct {
    const char* decimal;
    const char* expected;
  } cases[] = {
      {"0", "00"},      {"9", "09"},       {"10", "0A"},      {"15", "0F"},
      {"16", "10"},     {"171", "AB"},     {"255", "FF"},     {"256", "0100"},
      {"4095", "0FFF"}, {"32768", "8000"}, {"65535", "FFFF"}, {"65536", "error"},
      {"-1", "error"},  {"", "00"},        {"abc", "00"},     {"$1F", "1F"},
  };
  for (const auto& c : cases) EXPECT_EQ(ByteToHex(c.decimal), ShortText(c.expected)) << c.decimal;
}

TEST(HexByte, ShowsEveryByteOfADumpAsItsTwoDigits) {
  static const char digits[] = "0123456789ABCDEF";
  for (int byte = 0; byte <= 255; ++byte) {
    const char expected[] = {digits[byte >> 4], digits[byte & 15], '\0'};
    EXPECT_EQ(HexByte(static_cast<uint8_t>(byte)), ShortText(expected));
    EXPECT_EQ(ByteToHex(IntToText(byte)), ShortText(expected));
  }
}

}  // namespace
