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
// Writes a text as the programs do: carriage returns and line ends through
// their own operations, the rest as text.
void WriteAsProgram(HostConsole& console, const std::string& text) {
  std::string run;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      run += text[i];
      continue;
    }
    console.WriteText(run.c_str());
    run.clear();
    if (i + 1 < text.size() && text[i + 1] == '\n') {
      console.LineEnd();
      ++i;
    } else {
      console.CarriageReturn();
    }
  }
  console.WriteText(run.c_str());
}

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
      {"\xC3\xA9t\xC3\xA9", 6, "  "},  // a UTF-8 character takes one column
      {"", 0, ""},                     // column 0 counts as column 1
  };
  for (const auto& c : cases) {
    HostConsole fresh(pipe.Writer());
    WriteAsProgram(fresh, c.before);
    fresh.GoToColumn(c.column);
    EXPECT_EQ(Shown(), std::string(c.before) + c.moves) << c.before << " to " << int(c.column);
    EXPECT_EQ(fresh.Column(), c.column < 1 ? 1 : c.column);
  }
}

// Bytes from the disk reach the console in the label and the dump view; none
// of them may drive the terminal (set its title, clear it, move the cursor,
// reorder the row), so whatever is not a character shows as a dot.
TEST_F(LogConsole, ShowsWhatIsNotACharacterAsADot) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"\x1b]2;PWN\x07", ".]2;PWN."},
      {"\x1b[2J", ".[2J"},
      {"A\tB\bC\rD\nE", "A.B.C.D.E"},
      {std::string("\0\x7F", 2), ".."},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // whole UTF-8 characters pass
      {"\xD0\x98\xD0\x93", "\xD0\x98\xD0\x93"},
      {"\x88\xA3\xE0\xEB", "...."},  // a code page's letters are no UTF-8
      {"\xC3", "."},                 // nor is a character cut short
      {"\xC0\xAF", ".."},            // nor an overlong form
      {"\xC2\x9B"
       "2J",
       "..2J"},  // a C1 control: CSI on some terminals
      {"ab\xE2\x80\xAE"
       "cd",
       "ab...cd"},  // a right-to-left override
  };
  for (const auto& c : cases) {
    HostConsole fresh(pipe.Writer());
    fresh.WriteText(ShortText(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()));
    EXPECT_EQ(Shown(), c.shown) << c.text;
  }
  // One byte at a time, as the dump view writes: only ASCII shows as itself.
  for (const uint8_t byte : {uint8_t{0x1b}, uint8_t{0x07}, uint8_t{0x9B}, uint8_t{0xC3}}) {
    console.WriteChar(byte);
    EXPECT_EQ(Shown(), ".") << int(byte);
  }
  console.WriteChar('A');
  EXPECT_EQ(Shown(), "A");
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
