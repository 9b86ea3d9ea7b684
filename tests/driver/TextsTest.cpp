// The texts printed for status codes and data rates.
#include <gtest/gtest.h>

#include <string>

#include "driver/FloppyController.h"
#include "driver/RecordingMachine.h"

namespace driver_test {
namespace {

// Makes a std::string of the text, so that EXPECT_EQ compares characters and not pointers.
std::string Str(const ShortText& text) { return text.CString(); }

TEST_F(DriverTest, EveryStatusCodeHasItsTextAndTheRestAreUnknownWithTheirNumber) {
  // Codes are plain numbers here, not the driver's constants, so renumbering a constant cannot
  // change what is expected. 11 to 26 have no row.
  const struct {
    uint8_t code;
    const char* text;
  } named[] = {{0, "OK"},
               {1, "Bad Controller"},
               {2, "Time Out"},
               {3, "Seek Error"},
               {4, "Drive Not Ready"},
               {5, "End Of Cylinder"},
               {6, "Bad Sector"},
               {7, "DMA Error"},
               {8, "Sector Not Found"},
               {9, "Write Protect"},
               {10, "Unknown Error"},
               {27, "User Break"}};
  // An int counter, since a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int code = 0; code < 256; ++code) {
    // Stands unless a row matches: 26 keeps "Unknown (26)", 27 becomes "User Break".
    std::string expected = "Unknown (" + std::to_string(code) + ")";
    for (const auto& row : named) {
      if (row.code == code) expected = row.text;
    }
    EXPECT_EQ(Str(FdcStatusText(static_cast<uint8_t>(code))), expected);
  }
  EXPECT_EQ(Str(FdcStatusText(11)), "Unknown (11)");
  EXPECT_EQ(Str(FdcStatusText(255)), "Unknown (255)");
  // Looking up a text must leave FdcStatus alone.
  EXPECT_EQ(FdcStatus, 0xAA);
}

TEST_F(DriverTest, TheFourDataRatesHaveTextsAndEveryOtherIndexIsAnUnexpectedFormat) {
  const char* rates[] = {"500 kb/s (0)", "300 kb/s (1)", "250 kb/s (2)", "125 kb/s (3)"};
  for (int index = 0; index < 256; ++index) {
    // The test index < 4 also keeps rates[] from being read past its end.
    EXPECT_EQ(Str(DataRateText(static_cast<uint8_t>(index))),
              index < 4 ? rates[index] : "Unexpected format")
        << "index " << index;
  }
  EXPECT_EQ(FdcStatus, 0xAA);
}

TEST(DriverIntToTextTest, GivesPlainDecimalDigitsWithASignWhenNegative) {
  // The lowest int32_t is written as a difference because 2147483648 does not fit an int; for the
  // same reason, negating that value would overflow.
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {7, "7"},
               {-7, "-7"},
               {10, "10"},
               {255, "255"},
               {1000000, "1000000"},
               {2147483647, "2147483647"},
               {-2147483647 - 1, "-2147483648"}};
  for (const auto& c : cases) EXPECT_EQ(Str(fdc_detail::IntToText(c.value)), c.text);
}

}  // namespace
}  // namespace driver_test
