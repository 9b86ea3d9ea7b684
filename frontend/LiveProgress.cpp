#include "frontend/LiveProgress.h"

#include "platform/Services.h"
#include "textutil/ShortText.h"
#include "textutil/TextUtil.h"

namespace {

// At most four rewrites a second: enough to see it move, little for a slow
// terminal line.
constexpr uint32_t Interval = 250;

bool active = false;
bool shown = false;
uint8_t first = 0;
uint8_t total = 0;
uint16_t perCylinder = 0;
uint16_t toRead = 0;
uint32_t start = 0;
uint16_t clean = 0;
uint16_t notClean = 0;
uint32_t lastShown = 0;
uint8_t shownLength = 0;

// m:ss
void AddTime(ShortText& line, uint32_t milliseconds) {
  const uint32_t seconds = milliseconds / 1000;
  AppendDecimal(line, seconds / 60);
  line.Append(':');
  line.Append(static_cast<uint8_t>('0' + seconds % 60 / 10));
  line.Append(static_cast<uint8_t>('0' + seconds % 10));
}

void Erase() {
  ShortText blank("\r");
  for (uint8_t i = 0; i < shownLength; ++i) blank.Append(' ');
  blank.Append('\r');
  TheDos().ShowOnErrors(blank);
}

}  // namespace

void BeginLiveProgress(uint8_t firstCylinder, uint8_t cylinders, uint16_t sectorsPerCylinder,
                       uint16_t sectors) {
  DosServices& dos = TheDos();
  active = !dos.OutputOnTerminal() && dos.ErrorsOnTerminal();
  shown = false;
  first = firstCylinder;
  total = cylinders;
  clean = 0;
  notClean = 0;
  shownLength = 0;
  perCylinder = sectorsPerCylinder;
  toRead = sectors;
  start = TheTimer().Milliseconds();
  lastShown = start;
}

void LiveProgressSector(uint8_t cylinder, bool cleanRead) {
  if (!active) return;
  ++(cleanRead ? clean : notClean);
  const uint32_t now = TheTimer().Milliseconds();
  if (now - lastShown < Interval) return;
  lastShown = now;

  const uint32_t elapsed = now - start;
  const uint16_t done = static_cast<uint16_t>(clean + notClean);
  const uint32_t left = toRead > done ? toRead - done : 0u;
  // elapsed / done * left, in two steps that cannot overflow 32 bits.
  const uint32_t rest = elapsed / done * left + elapsed % done * left / done;

  // Counted from 1, as a person counts: the last is "cylinder 80 of 80".
  ShortText line("\rcylinder ");
  AppendDecimal(line, cylinder + 1u);
  line.Append(" of ");
  AppendDecimal(line, static_cast<uint32_t>(first) + total);
  line.Append(": ");
  AppendDecimal(line, clean);
  // Short enough for one row of 80 columns, which a carriage return can rewrite.
  line.Append(" clean, ");
  AppendDecimal(line, notClean);
  line.Append(" not clean; ");
  AddTime(line, elapsed);
  line.Append(" elapsed");
  // The first cylinder also took the spin-up and the probe: no guess before it.
  if (done >= perCylinder) {
    line.Append(", about ");
    AddTime(line, rest);
    line.Append(" left");
  }
  // What is left of a longer line before it is blanked.
  const uint8_t length = static_cast<uint8_t>(line.Length() - 1);
  for (uint8_t i = length; i < shownLength; ++i) line.Append(' ');
  shownLength = length > shownLength ? length : shownLength;
  TheDos().ShowOnErrors(line);
  shown = true;
}

void EndLiveProgress() {
  if (active && shown) Erase();
  active = false;
  shown = false;
}
