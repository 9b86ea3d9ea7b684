#include "frontend/DiskPicture.h"

using namespace sector_map;

namespace {

constexpr uint8_t Margin = 10;  // "cylinder  ", "  side 0  "
constexpr uint8_t MostInOneBlock = 40;

// The worst of a track side: a lost sector, else one saved with a CRC error,
// else one not read.
uint8_t TrackSideCharacter(const RunState& run, uint16_t first, uint8_t sectors) {
  bool saved = false, notRead = false;
  const uint16_t end = static_cast<uint16_t>(first + sectors);
  for (uint16_t i = first; i < end;) {
    const MapRun counted = MapRunFrom(run, i, end);
    const uint8_t status = counted.status;
    i = counted.end;
    if (status == Lost) return 'X';
    saved = saved || status == SavedWithCrcError;
    notRead = notRead || status == NotRead;
  }
  return saved ? 'c' : notRead ? '?' : '+';
}

void Pad(ShortText& line, const char* text) {
  line.Append(text);
  while (line.Length() < Margin) line.Append(' ');
}

void DrawBlock(const RunState& run, damage::LineSink sink, uint8_t from, uint8_t count) {
  const Record& record = run.record;
  ShortText tens, ones;
  Pad(tens, "cylinder");
  Pad(ones, "");
  for (uint8_t i = 0; i < count; ++i) {
    const uint8_t cylinder = static_cast<uint8_t>(record.firstTrack + from + i);
    tens.Append(cylinder % 10 == 0 || i == 0 ? static_cast<uint8_t>('0' + cylinder / 10)
                                             : static_cast<uint8_t>(' '));
    ones.Append(static_cast<uint8_t>('0' + cylinder % 10));
  }
  // No spaces after the last tens digit.
  uint8_t end = tens.Length();
  while (tens.At(end) == ' ') --end;
  sink(ShortText(tens.Bytes(), end));
  sink(ones);
  const uint8_t sectors = record.profile->SectorsPerTrack;
  for (uint8_t side = 0; side < 2; ++side) {
    ShortText row;
    Pad(row, side == 0 ? "  side 0" : "  side 1");
    for (uint8_t i = 0; i < count; ++i) {
      const uint16_t first =
          static_cast<uint16_t>((from + i) * SectorsPerCylinder(run) + side * sectors);
      row.Append(TrackSideCharacter(run, first, sectors));
    }
    sink(row);
  }
}

}  // namespace

void DrawDisk(const RunState& run, damage::LineSink sink) {
  const Record& record = run.record;
  if (record.profile == nullptr || record.cylinders == 0) return;
  const uint8_t cylinders = record.cylinders;
  if (cylinders <= MostInOneBlock) {
    DrawBlock(run, sink, 0, cylinders);
  } else {
    const uint8_t first = static_cast<uint8_t>((cylinders + 1) / 2);
    DrawBlock(run, sink, 0, first);
    DrawBlock(run, sink, first, static_cast<uint8_t>(cylinders - first));
  }
  sink("+ all read clean, c some saved with a CRC error, X some lost, ? some not read");
}
