// One line of progress on the error channel while the screen's own output goes
// to a log or a pipe (discmill > run.log, discmill | tee run.log) and the error
// channel is still the person's terminal: rewritten in place a few times a
// second, and erased before the closing summary. Never written when the error
// channel is no terminal, so it never reaches a log.
#pragma once

#include <stdint.h>

class LiveProgress {
 public:
  // `sectors` is how many the run sets out to read: every one of its cylinders
  // in a first pass, those the map does not have as read clean in a later one.
  void Begin(uint8_t firstCylinder, uint8_t cylinders, uint16_t sectorsPerCylinder,
             uint16_t sectors);
  // After each sector: its cylinder, and whether it read clean.
  void Sector(uint8_t cylinder, bool clean);
  // Erases the line, if one stands; fit for a signal handler.
  void End();

 private:
  void Erase() const;

  bool active_ = false;
  bool shown_ = false;
  uint8_t first_ = 0;
  uint8_t total_ = 0;
  uint16_t perCylinder_ = 0;
  uint16_t toRead_ = 0;
  uint32_t start_ = 0;
  uint16_t clean_ = 0;
  uint16_t notClean_ = 0;
  uint32_t lastShown_ = 0;
  uint8_t shownLength_ = 0;
};
