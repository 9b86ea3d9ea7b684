#include "frontend/LiveProgress.h"

#include "base/Services.h"
#include "base/ShortText.h"
#include "textutil/TextUtil.h"

namespace {

// At most four rewrites a second: enough to see it move, little for a slow
// terminal line.
constexpr uint32_t Interval = 250;

// m:ss
void AddTime(ShortText& line, uint32_t milliseconds) {
  const uint32_t seconds = milliseconds / 1000;
  AppendDecimal(line, seconds / 60);
  line.Append(':');
  line.Append(static_cast<uint8_t>('0' + seconds % 60 / 10));
  line.Append(static_cast<uint8_t>('0' + seconds % 10));
}

}  // namespace

void LiveProgress::Erase() const {
  ShortText blank("\r");
  for (uint8_t i = 0; i < shownLength_; ++i) blank.Append(' ');
  blank.Append('\r');
  TheDos().ShowOnErrors(blank);
}

void LiveProgress::Begin(uint8_t firstCylinder, uint8_t cylinders, uint16_t sectorsPerCylinder,
                         uint16_t sectors) {
  DosServices& dos = TheDos();
  active_ = !dos.OutputOnTerminal() && dos.ErrorsOnTerminal();
  shown_ = false;
  first_ = firstCylinder;
  total_ = cylinders;
  clean_ = 0;
  notClean_ = 0;
  shownLength_ = 0;
  perCylinder_ = sectorsPerCylinder;
  toRead_ = sectors;
  start_ = TheTimer().Milliseconds();
  lastShown_ = start_;
}

void LiveProgress::Sector(uint8_t cylinder, bool cleanRead) {
  if (!active_) return;
  ++(cleanRead ? clean_ : notClean_);
  const uint32_t now = TheTimer().Milliseconds();
  if (now - lastShown_ < Interval) return;
  lastShown_ = now;

  const uint32_t elapsed = now - start_;
  const uint16_t done = static_cast<uint16_t>(clean_ + notClean_);
  const uint32_t left = toRead_ > done ? toRead_ - done : 0u;
  // elapsed / done * left, in two steps that cannot overflow 32 bits.
  const uint32_t rest = elapsed / done * left + elapsed % done * left / done;

  // Counted from 1, as a person counts: the last is "cylinder 80 of 80".
  ShortText line("\rcylinder ");
  AppendDecimal(line, cylinder + 1u);
  line.Append(" of ");
  AppendDecimal(line, static_cast<uint32_t>(first_) + total_);
  line.Append(": ");
  AppendDecimal(line, clean_);
  // Short enough for one row of 80 columns, which a carriage return can rewrite.
  line.Append(" clean, ");
  AppendDecimal(line, notClean_);
  line.Append(" not clean; ");
  AddTime(line, elapsed);
  line.Append(" elapsed");
  // The first cylinder also took the spin-up and the probe: no guess before it.
  if (done >= perCylinder_) {
    line.Append(", about ");
    AddTime(line, rest);
    line.Append(" left");
  }
  // What is left of a longer line before it is blanked.
  const uint8_t length = static_cast<uint8_t>(line.Length() - 1);
  for (uint8_t i = length; i < shownLength_; ++i) line.Append(' ');
  shownLength_ = length > shownLength_ ? length : shownLength_;
  TheDos().ShowOnErrors(line);
  shown_ = true;
}

void LiveProgress::End() {
  if (active_ && shown_) Erase();
  active_ = false;
  shown_ = false;
}
