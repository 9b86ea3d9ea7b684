// A console's log: each row once, as it finally stood on the screen.
#include <gtest/gtest.h>

#include <string>

#include "platform/ConsoleRows.h"
#include "platform/host/CodePage437.h"

namespace {

std::string logged;

void Keep(void*, const uint8_t* bytes, uint16_t count) {
  logged.append(reinterpret_cast<const char*>(bytes), count);
}

class Rows : public testing::Test {
 protected:
  Rows() { logged.clear(); }
  void Write(const std::string& text) {
    rows.Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()));
  }
  ConsoleRows rows{Keep, nullptr};
};

TEST_F(Rows, ARowReachesTheLogOnceAsItStandsWhenTheCursorLeavesIt) {
  // Progress lines overwrite each other; the one that ends with a line end stays.
  Write("Track: 0  Head:0  Sector: 1  OK             \r");
  Write("Track: 0  Head:0  Sector: 2  OK             \r");
  EXPECT_EQ(logged, "");
  Write("Track: 0  Head:0  Sector: 3  .....Bad Sector (saved)     \r\r\n");
  Write("Track: 0  Head:0  Sector: 4  OK             \r");
  // The row blanked with spaces before "Done." is an empty line.
  Write("\r" + std::string(60, ' ') + "\r\nDone.\r\n\r\n");
  EXPECT_EQ(logged, "Track: 0  Head:0  Sector: 3  .....Bad Sector (saved)\n\nDone.\n\n");
  EXPECT_FALSE(rows.RowUsed());
}

TEST_F(Rows, MovesToAColumnLeaveTheColumnsPassedOverBlank) {
  rows.GoToColumn(3);
  Write("4F");
  rows.GoToColumn(52);
  Write("O");
  rows.GoToColumn(6);
  Write("4B");
  rows.GoToColumn(53);
  Write("K");
  EXPECT_EQ(rows.Column(), 54);
  Write("\r\n");
  EXPECT_EQ(logged, "  4F 4B" + std::string(44, ' ') + "OK\n");
}

TEST_F(Rows, WhatStandsAtTheEndIsFinishedWithItsLineFeed) {
  Write("ESC - cancel, any key - continue");
  rows.Finish();
  rows.Finish();
  EXPECT_EQ(logged, "ESC - cancel, any key - continue\n");
}

TEST(CodePage437, GivesThePcGlyphsForTheUpperBytes) {
  const struct {
    uint8_t byte;
    const char* utf8;
  } cases[] = {{0x41, "A"},      {0x7F, "\u2302"}, {0x80, "\u00c7"}, {0xB0, "\u2591"},
               {0xC9, "\u2554"}, {0xE1, "\u00df"}, {0xFE, "\u25a0"}, {0xFF, "\u00a0"}};
  for (const auto& c : cases) {
    std::string text;
    host::AppendUtf8(text, host::CodePage437(c.byte));
    EXPECT_EQ(text, c.utf8) << int(c.byte);
  }
}

}  // namespace
