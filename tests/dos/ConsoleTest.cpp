// The DOS console writes, for the same calls, the rows the Linux build writes
// into a log, as DOS text: each row ending in CR LF, the code page's bytes as
// they are. On the screen it leaves clearing, cursor moves and the glyphs of
// the bytes below 0x20 to the BIOS and writes no control bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/HostTesting.h"
#include "platform/dos/DosConsole.h"
#include "platform/host/HostServices.h"

namespace {

// A console device that records: the bytes, and the screen operations in brackets.
class RecordingDevice final : public ConsoleDevice {
 public:
  explicit RecordingDevice(bool screen) : screen_(screen) {}
  void Write(const uint8_t* bytes, uint16_t count) override {
    shown.append(reinterpret_cast<const char*>(bytes), count);
  }
  void WriteGlyph(uint8_t byte) override {
    char glyph[16];
    std::snprintf(glyph, sizeof glyph, "[glyph %02X]", byte);
    shown += glyph;
  }
  bool IsScreen() override { return screen_; }
  void ClearScreen() override { shown += "[clear]"; }
  void MoveToColumn(uint8_t column) override { shown += "[column " + std::to_string(column) + "]"; }

  std::string shown;

 private:
  bool screen_;
};

struct Step {
  enum Kind { Clear, Text, Char, Int, End, Return, Column, FreshRow } kind;
  std::string text = "";
  int32_t value = 0;
  uint8_t width = 0;
};

template <typename AnyConsole>
void Play(AnyConsole& console, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::Clear:
        console.ClearScreen();
        break;
      case Step::Text:
        console.WriteText(
            ShortText(reinterpret_cast<const uint8_t*>(step.text.data()), step.text.size()));
        break;
      case Step::Char:
        console.WriteChar(static_cast<uint8_t>(step.value));
        break;
      case Step::Int:
        console.WriteInt(step.value, step.width);
        break;
      case Step::End:
        console.LineEnd();
        break;
      case Step::Return:
        console.CarriageReturn();
        break;
      case Step::Column:
        console.GoToColumn(static_cast<uint8_t>(step.value));
        break;
      case Step::FreshRow:
        console.StartFreshRow();
        break;
    }
  }
}

std::string AsLinuxLog(const std::vector<Step>& steps) {
  host_testing::Pipe pipe;
  HostConsole console(pipe.Writer(), false);
  Play(console, steps);
  return host_testing::ReadAvailable(pipe.Reader());
}

std::string AsDosLog(const std::vector<Step>& steps) {
  RecordingDevice device(false);
  DosConsole console(device);
  Play(console, steps);
  return device.shown;
}

// The DOS log as a Linux console outside a UTF-8 locale shows it: line feeds
// for CR LF, and a dot for each byte of the code page's upper half.
std::string AsLinuxText(const std::string& dos) {
  std::string text;
  for (size_t i = 0; i < dos.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(dos[i]);
    if (byte == '\r' && i + 1 < dos.size() && dos[i + 1] == '\n') continue;
    text += byte >= 0x7F ? '.' : static_cast<char>(byte);
  }
  return text;
}

TEST(DosConsole, RedirectedWritesTheRowsTheLinuxBuildLogsAsDosText) {
  using S = Step;
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"banner after a clear, then a run-time error on a fresh row",
       {{S::Clear},
        {S::Text, "DISCMILL"},
        {S::End},
        {S::Clear},
        {S::Text, "Cyl 12"},
        {S::FreshRow},
        {S::Text, "Runtime error 101 at BlockWrite."},
        {S::End},
        {S::FreshRow}}},
      {"progress lines overwritten by carriage returns",
       {{S::Text, "Cyl "},
        {S::Int, "", 7, 2},
        {S::Text, " Sec "},
        {S::Int, "", 16, 3},
        {S::Return},
        {S::Text, "Cyl "},
        {S::Int, "", -2147483647 - 1, 0},
        {S::Return},
        {S::Int, "", 255, 255},
        {S::End}}},
      {"a dump row: moves right over nothing, then left over what stands",
       {{S::Column, "", 3},
        {S::Text, "41"},
        {S::Column, "", 52},
        {S::Char, "", 'A'},
        {S::Column, "", 6},
        {S::Text, "FF"},
        {S::Column, "", 53},
        {S::Char, "", 0xFF},
        {S::Column, "", 1},
        {S::Column, "", 60},
        {S::End},
        {S::Column, "", 4}}},
      {"label bytes: UTF-8 sequences, tabs, backspaces and control bytes",
       {{S::Text, "Disk name: [\xC3\xA9t\xE2\x82\xACz]"},
        {S::Char, "", '\t'},
        {S::Text, "x\bY\x01\x7F"},
        {S::Column, "", 40},
        {S::Return},
        {S::Column, "", 20},
        {S::Text, "\x80\x80\x80\x80\x80"},
        {S::Column, "", 30}}},
      {"a row longer than the screen", {{S::Text, std::string(200, '-')}, {S::Column, "", 250}}},
  };
  for (const auto& c : cases) {
    const std::string dos = AsDosLog(c.steps);
    EXPECT_EQ(AsLinuxText(dos), AsLinuxLog(c.steps)) << c.what;
    // No control byte but the rows' CR LF.
    for (size_t i = 0; i < dos.size(); ++i) {
      const unsigned char byte = static_cast<unsigned char>(dos[i]);
      if (byte == '\n') {
        EXPECT_TRUE(i > 0 && dos[i - 1] == '\r') << c.what;
      } else if (byte == '\r') {
        EXPECT_TRUE(i + 1 < dos.size() && dos[i + 1] == '\n') << c.what;
      } else {
        EXPECT_GE(byte, 0x20) << c.what;
      }
    }
  }
  // The code page's letters stay themselves in a DOS file.
  EXPECT_EQ(AsDosLog({{Step::Text, "\x8D\xE0\xA0"}, {Step::End}}), "\x8D\xE0\xA0\r\n");
}

TEST(DosConsole, OnTheScreenClearsMovesAndShowsControlBytesThroughTheBios) {
  RecordingDevice device(true);
  DosConsole console(device);
  console.WriteText("old");
  console.ClearScreen();
  console.StartFreshRow();  // nothing stands on the fresh screen
  console.WriteText("41");
  console.GoToColumn(52);
  console.WriteChar('A');
  console.GoToColumn(0);
  console.StartFreshRow();
  EXPECT_EQ(device.shown, "old[clear]41[column 52]A[column 1]\r\n");

  // A label's bell, backspace, line feed, carriage return and ESC are glyphs;
  // the row they stand on is a row in use.
  device.shown.clear();
  console.WriteText(ShortText(reinterpret_cast<const uint8_t*>("[\x07\x08\x0A\x0Dx\x1B[2J]"), 11));
  console.WriteChar(0x01);
  console.WriteChar(0x7F);
  console.StartFreshRow();
  console.WriteChar(0x00);
  console.StartFreshRow();
  EXPECT_EQ(device.shown,
            "[[glyph 07][glyph 08][glyph 0A][glyph 0D]x[glyph 1B][2J][glyph 01]\x7F\r\n"
            "[glyph 00]\r\n");
}

}  // namespace
