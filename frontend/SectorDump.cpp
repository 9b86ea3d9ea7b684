#include "frontend/SectorDump.h"

#include "base/Services.h"
#include "driver/FloppyController.h"
#include "frontend/ConsoleLines.h"
#include "textutil/TextUtil.h"

namespace {
constexpr uint8_t Escape = 27;
constexpr int RowBytes = 16;
constexpr int Rows = 16;  // 256 bytes: a whole TR-DOS sector, a quarter of an iS-DOS one
constexpr uint8_t HexColumn = 3;
constexpr uint8_t CharacterColumn = 52;
}  // namespace

bool ShowSectorDump(const ImagingOptions& options, const DiskProfile& profile) {
  Console& console = TheConsole();
  // Whatever the read gives is shown: a sector that delivers nothing leaves the
  // buffer as the label read filled it.
  FdcReadSector(options.DriveIndex, 0, 0, options.DumpSectorNumber, profile.SizeCode,
                profile.EndOfTrack);

  WriteLine(SeparatorLine);
  for (int row = 0; row < Rows; ++row) {
    for (int column = 0; column < RowBytes; ++column) {
      const uint8_t byte = SectorBuffer[row * RowBytes + column];
      console.GoToColumn(static_cast<uint8_t>(HexColumn + 3 * column));
      console.WriteText(HexByte(byte));
      console.GoToColumn(static_cast<uint8_t>(CharacterColumn + column));
      console.WriteChar(byte < 0x20 ? '.' : byte);
    }
    console.LineEnd();
  }
  WriteLine(SeparatorLine);
  WriteText("ESC - cancel, any key - continue");

  if (TheKeyboard().ReadKey() != Escape) return true;
  console.LineEnd();
  WriteLine("Canceled.");
  FdcRecalibrate(options.DriveIndex);
  FdcMotorsOff();
  return false;
}
