// A double-sided floppy drive on the PC's cable: a spindle motor that takes
// half a second to reach speed, an index sensor that pulses once a revolution
// (300 rpm, or as fast as the drive that took a flux image turned), a head carriage moved one
// cylinder per step pulse with a track 0 sensor and a physical stop past the last cylinder, a side
// select line, and the disk-change line. The disk itself is the disk model; how its bytes lie
// around a track is the TrackLayout below.
#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/emulated/Clock.h"
#include "platform/emulated/Disk.h"

namespace emulated {

// Where the fields of a recorded track pass under the head, as an IBM System 34
// (MFM) formatter writes them: gap 4a, sync, index address mark, gap 1, then for
// each sector sync + ID address mark + ID + CRC, gap 2, sync + data address mark
// + data + CRC, gap 3; gap 4b fills the rest of the revolution.
struct TrackLayout {
  // MFM field lengths in bytes.
  static constexpr uint32_t kGap4a = 80, kSync = 12, kAddressMark = 4, kGap1 = 50, kIdBytes = 4,
                            kCrcBytes = 2, kGap2 = 22;

  std::vector<SectorPlace> sectors;  // in the track's physical order
  uint32_t gap3 = 0;
  uint64_t byteNs = 0;  // one MFM byte at the recorded rate
};

// The layout a formatter gives the track: gap 3 chosen so the sectors are spread
// over a revolution of that many microseconds at the track's recorded rate,
// leaving gap 4b about as long as a gap 3. A track measured on a flux image
// keeps the places it was measured at.
TrackLayout LayOutTrack(const DiskTrack& track, uint64_t revolutionMicroseconds);

class FloppyDrive {
 public:
  static constexpr uint64_t kSpinUpMicroseconds = 500000;
  static constexpr int kLastCylinder = 86;  // the carriage stops here
  static constexpr int kHeads = 2;

  explicit FloppyDrive(Clock& clock) : clock_(clock) {}
  ~FloppyDrive();
  FloppyDrive(const FloppyDrive&) = delete;
  FloppyDrive& operator=(const FloppyDrive&) = delete;

  void InsertDisk(Disk disk);
  void EjectDisk();
  bool HasDisk() const { return disk_.has_value(); }

  // Cable inputs.
  void SetMotor(bool on);
  void Step(bool towardsSpindle);  // one step pulse with the direction line
  void SelectHead(int head) { head_ = head & 1; }

  // Cable outputs.
  bool Ready() const;  // a disk in, spinning at speed
  bool Track0() const { return cylinder_ == 0; }
  bool TwoSided() const { return true; }
  bool WriteProtected() const { return false; }
  bool DiskChanged() const { return diskChanged_; }
  std::function<void()> onIndex;        // the index pulse
  std::function<void()> onReadyChange;  // the ready line may have dropped

  // The rotation: index pulses come at RotationOrigin() + k revolutions.
  bool Spinning() const { return motorOn_; }
  uint64_t RotationOrigin() const { return rotationOrigin_; }
  uint32_t Revolutions() const { return revolutions_; }
  uint64_t RevolutionMicroseconds() const {
    return disk_ ? disk_->revolutionMicroseconds : kRevolutionMicroseconds300Rpm;
  }

  int Cylinder() const { return cylinder_; }
  int Head() const { return head_; }
  // The track under the selected head; null when nothing is recorded there (no
  // disk, a cylinder beyond the disk's last, a side the disk does not have).
  DiskTrack* TrackUnderHead();

 private:
  void IndexPulse();

  Clock& clock_;
  std::optional<Disk> disk_;
  bool motorOn_ = false;
  uint64_t motorStart_ = 0;
  uint64_t rotationOrigin_ = 0;
  Clock::EventId indexEvent_ = Clock::kNoEvent;
  uint32_t revolutions_ = 0;
  int cylinder_ = 0;
  int head_ = 0;
  bool diskChanged_ = true;  // no disk at power-on
};

}  // namespace emulated
