// The console: on a terminal with the ANSI controls, anywhere else as plain,
// readable text; in both cases shown at once.
#include <gtest/gtest.h>

#include <string>

#include "HostTesting.h"
#include "platform/host/HostServices.h"

namespace {

using host_testing::Pipe;
using host_testing::PseudoTerminal;
using host_testing::ReadAvailable;

class LogConsole : public testing::Test {
 protected:
  std::string Shown() { return ReadAvailable(pipe.Reader()); }
  Pipe pipe;
  HostConsole console{pipe.Writer()};
};

TEST_F(LogConsole, ShowsEachWriteAtOnceWithoutControls) {
  console.ClearScreen();
  console.WriteText("Drive ");
  EXPECT_EQ(Shown(), "Drive ");  // no line end needed to see it
  console.WriteChar('A');
  console.WriteText(": is initializing...");
  console.LineEnd();
  console.WriteText("Sector ");
  console.WriteInt(9, 3);
  console.CarriageReturn();
  EXPECT_EQ(Shown(), "A: is initializing...\r\nSector   9\r");
}

TEST_F(LogConsole, ClearingTheScreenStartsARowOfItsOwn) {
  console.WriteText("Cyl 12");
  console.ClearScreen();
  console.ClearScreen();
  console.WriteText("DISCMILL");
  EXPECT_EQ(Shown(), "Cyl 12\r\nDISCMILL");
  EXPECT_EQ(console.Column(), 9);
}

TEST_F(LogConsole, WritesIntegersRightAlignedInTheirWidth) {
  const struct {
    int32_t value;
    uint8_t width;
    std::string shown;
  } cases[] = {
      {7, 3, "  7"},
      {123, 3, "123"},
      {1234, 2, "1234"},
      {-5, 4, "  -5"},
      {0, 0, "0"},
      {79, 0, "79"},
      {42, 1, "42"},
      {-2147483647 - 1, 0, "-2147483648"},
      {255, 255, std::string(252, ' ') + "255"},
  };
  for (const auto& c : cases) {
    console.WriteInt(c.value, c.width);
    EXPECT_EQ(Shown(), c.shown) << c.value << " in " << int(c.width);
  }
}

// The dump view moves along its row to columns; in a log the spaces that get
// there are counted from where the row stands.
// Without cursor controls a move writes what already stands on the way, so that
// nothing on the row is wiped out.
TEST_F(LogConsole, GoesToAColumnByWritingOverTheColumnsOnTheWay) {
  const struct {
    const char* before;
    uint8_t column;
    const char* moves;
  } cases[] = {
      {"", 1, ""},
      {"", 5, "    "},
      {"0000", 8, "   "},
      {"0000", 5, ""},
      {"0000:", 3, "\r00"},            // to the left: back to the start of the row
      {"ABCDEF\r", 4, "ABC"},          // over what a carriage return left standing
      {"\r\nAB", 4, " "},              // a line end starts the count again
      {"ABCDEF\rX", 4, "BC"},          // so does a carriage return
      {"\tX", 12, "  "},               // a tab moves to the next stop: 9, 17...
      {"\xC3\xA9t\xC3\xA9", 6, "  "},  // a UTF-8 character takes one column
      {"AB\bC", 5, "  "},
      {"", 0, ""},  // column 0 counts as column 1
  };
  for (const auto& c : cases) {
    HostConsole fresh(pipe.Writer());
    fresh.WriteText(c.before);
    fresh.GoToColumn(c.column);
    EXPECT_EQ(Shown(), std::string(c.before) + c.moves) << c.before << " to " << int(c.column);
    EXPECT_EQ(fresh.Column(), c.column < 1 ? 1 : c.column);
  }
}

TEST(TerminalConsole, UsesTheAnsiControlsForClearingAndColumns) {
  Pipe pipe;
  HostConsole console(pipe.Writer(), true);
  console.WriteText("OK");
  console.ClearScreen();
  console.WriteText("0000:");
  console.GoToColumn(12);
  console.GoToColumn(3);
  console.LineEnd();
  EXPECT_EQ(ReadAvailable(pipe.Reader()), "OK\x1b[2J\x1b[H0000:\x1b[12G\x1b[3G\r\n");
  EXPECT_EQ(console.Column(), 1);
}

TEST(TerminalConsole, IsChosenWhenTheDescriptorIsATerminal) {
  PseudoTerminal terminal;
  Pipe pipe;
  HostConsole onTerminal(terminal.program);
  HostConsole onPipe(pipe.Writer());
  onTerminal.ClearScreen();
  onPipe.ClearScreen();
  EXPECT_EQ(ReadAvailable(terminal.user), "\x1b[2J\x1b[H");
  EXPECT_EQ(ReadAvailable(pipe.Reader()), "");
}

}  // namespace
