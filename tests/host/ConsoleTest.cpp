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
  HostConsole console{pipe.Writer(), false, true};
};

// Writes a text as the programs do: carriage returns and line ends through
// their own operations, the rest as text.
void WriteAsProgram(HostConsole& console, const std::string& text) {
  std::string run;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      run += text[i];
      continue;
    }
    console.WriteText(ShortText(reinterpret_cast<const uint8_t*>(run.data()), run.size()));
    run.clear();
    if (i + 1 < text.size() && text[i + 1] == '\n') {
      console.LineEnd();
      ++i;
    } else {
      console.CarriageReturn();
    }
  }
  console.WriteText(ShortText(reinterpret_cast<const uint8_t*>(run.data()), run.size()));
}

TEST_F(LogConsole, WritesEachRowOnceAsItStandsWhenTheCursorLeavesIt) {
  console.ClearScreen();
  console.WriteText("Drive ");
  console.WriteChar('A');
  EXPECT_EQ(Shown(), "");  // the row is not done yet
  console.WriteText(": is initializing...");
  console.LineEnd();
  EXPECT_EQ(Shown(), "Drive A: is initializing...\n");
  WriteAsProgram(console, "Track: 0  Sector: 1  OK             \r");
  WriteAsProgram(console, "Track: 0  Sector: 2  ..Sector Not Found             \r\r\n");
  WriteAsProgram(console, "Track: 0  Sector: 3  OK             \r");
  console.Finish();  // the end of the program
  EXPECT_EQ(Shown(), "Track: 0  Sector: 2  ..Sector Not Found\nTrack: 0  Sector: 3  OK\n");
}

TEST_F(LogConsole, ClearingTheScreenStartsARowOfItsOwn) {
  console.WriteText("Cyl 12");
  console.ClearScreen();
  console.ClearScreen();
  console.WriteText("DISCMILL");
  EXPECT_EQ(console.Column(), 9);
  console.StartFreshRow();
  console.StartFreshRow();
  EXPECT_EQ(Shown(), "Cyl 12\nDISCMILL\n");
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
    console.WriteText("[");
    console.WriteInt(c.value, c.width);
    console.WriteText("]");
    console.LineEnd();
    EXPECT_EQ(Shown(), "[" + c.shown + "]\n") << c.value << " in " << int(c.width);
  }
}

// The dump view places each piece by moving along its row.
TEST_F(LogConsole, AMoveToAColumnLeavesWhatStandsOnTheRow) {
  const struct {
    const char* before;
    uint8_t column;
    const char* row;
  } cases[] = {
      {"", 5, "    X"},
      {"0000", 8, "0000   X"},
      {"0000", 5, "0000X"},
      {"0000:", 3, "00X0:"},      // to the left: over what stands there
      {"ABCDEF\r", 4, "ABCXEF"},  // over what a carriage return left standing
      {"\r\nAB", 4, "AB X"},      // a line end starts a new row
      {"", 0, "X"},               // column 0 counts as column 1
  };
  for (const auto& c : cases) {
    HostConsole fresh(pipe.Writer(), false, true);
    WriteAsProgram(fresh, c.before);
    fresh.GoToColumn(c.column);
    EXPECT_EQ(fresh.Column(), c.column < 1 ? 1 : c.column);
    fresh.WriteChar('X');
    fresh.LineEnd();
    const std::string shown = Shown();
    EXPECT_EQ(shown.substr(shown.rfind('\n', shown.size() - 2) + 1), std::string(c.row) + "\n")
        << c.before << " to " << int(c.column);
  }
}

// Bytes from the disk reach the console in the label and the dump view: none
// may drive the terminal (set its title, clear it, move the cursor), so each
// byte below 0x20 shows as a dot, as in the dump view, and each from 0x7F up as
// the glyph a PC's screen shows for it, one column each, or as a dot where the
// locale's character set is not UTF-8.
TEST(ConsoleGlyphs, DiskBytesShowAsThePcShowsThemAndNeverAsControls) {
  const struct {
    std::string text;
    std::string utf8;
    std::string plain;
  } cases[] = {
      {"\x1b]2;PWN\x07", ".]2;PWN.", ".]2;PWN."},
      {"\x1b[2J", ".[2J", ".[2J"},
      {"A\tB\bC\rD\nE", "A.B.C.D.E", "A.B.C.D.E"},
      {std::string("\0\x7F", 2), ".\u2302", ".."},
      {"\xB0\xB1\xDB", "\u2591\u2592\u2588", "..."},
      {"\x9B"
       "2J",
       "\u00a22J", ".2J"},                            // CSI on some terminals: here the cent sign
      {"\xE2\x80\xAE", "\u0393\u00c7\u00ab", "..."},  // no right-to-left override
  };
  for (const auto& c : cases) {
    for (const bool utf8 : {true, false}) {
      for (const bool terminal : {true, false}) {
        Pipe pipe;
        HostConsole console(pipe.Writer(), terminal, utf8);
        console.WriteText(
            ShortText(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()));
        EXPECT_EQ(console.Column(), static_cast<int>(c.text.size()) + 1);
        console.LineEnd();
        EXPECT_EQ(ReadAvailable(pipe.Reader()),
                  (utf8 ? c.utf8 : c.plain) + (terminal ? "\r\n" : "\n"))
            << c.text << (terminal ? " on a terminal" : " in a log") << (utf8 ? ", UTF-8" : "");
      }
    }
  }
}

TEST(TerminalConsole, UsesTheAnsiControlsForClearingAndColumns) {
  Pipe pipe;
  HostConsole console(pipe.Writer(), true, true);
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
