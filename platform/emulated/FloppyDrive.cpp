#include "platform/emulated/FloppyDrive.h"

#include <algorithm>

namespace emulated {

TrackLayout LayOutTrack(const DiskTrack& track, uint64_t revolutionMicroseconds) {
  TrackLayout layout;
  if (!track.places.empty()) {
    layout.sectors = track.places;
    layout.byteNs = track.byteNs;
    return layout;
  }
  const uint32_t rateKbps = std::max(track.dataRateKbps, 1u);
  // Bytes that pass in one revolution at this rate: 6250 at 250 kb/s and 300 rpm.
  const uint64_t revolutionNs = revolutionMicroseconds * 1000;
  const uint64_t trackBytes = revolutionNs * rateKbps / 8 / 1000000;
  const uint64_t preamble =
      TrackLayout::kGap4a + TrackLayout::kSync + TrackLayout::kAddressMark + TrackLayout::kGap1;
  const uint64_t fixedPerSector = TrackLayout::kSync + TrackLayout::kAddressMark +
                                  TrackLayout::kIdBytes + TrackLayout::kCrcBytes +
                                  TrackLayout::kGap2 + TrackLayout::kSync +
                                  TrackLayout::kAddressMark + TrackLayout::kCrcBytes;
  const size_t count = track.sectors.size();
  uint64_t used = preamble;
  for (const DiskSector& sector : track.sectors) used += fixedPerSector + (128u << (sector.n & 7));
  uint64_t spare = trackBytes > used ? trackBytes - used : 0;
  layout.gap3 = count ? static_cast<uint32_t>(std::min<uint64_t>(spare / (count + 1), 255)) : 0;
  uint64_t total = used + layout.gap3 * count;
  // A track recorded too full for one revolution at this rate was written by a
  // drive turning a little slower: its bytes pass a little faster.
  const uint64_t bytesPerRevolution = std::max(trackBytes, total);
  auto at = [&](uint64_t bytes) { return bytes * revolutionNs / bytesPerRevolution; };
  layout.byteNs = at(1);
  uint64_t offset = preamble;
  for (const DiskSector& sector : track.sectors) {
    SectorPlace place;
    place.idStartNs = at(offset);
    offset += TrackLayout::kSync + TrackLayout::kAddressMark + TrackLayout::kIdBytes +
              TrackLayout::kCrcBytes;
    place.idEndNs = at(offset);
    offset += TrackLayout::kGap2 + TrackLayout::kSync + TrackLayout::kAddressMark;
    place.dataStartNs = at(offset);
    offset += (128u << (sector.n & 7)) + TrackLayout::kCrcBytes + layout.gap3;
    layout.sectors.push_back(place);
  }
  return layout;
}

FloppyDrive::~FloppyDrive() { clock_.Cancel(indexEvent_); }

void FloppyDrive::InsertDisk(Disk disk) {
  disk_ = std::move(disk);
  if (onReadyChange) onReadyChange();
}

void FloppyDrive::EjectDisk() {
  disk_.reset();
  diskChanged_ = true;
  if (onReadyChange) onReadyChange();
}

void FloppyDrive::SetMotor(bool on) {
  if (on == motorOn_) return;
  motorOn_ = on;
  if (on) {
    motorStart_ = clock_.Now();
    rotationOrigin_ = motorStart_;
    indexEvent_ =
        clock_.ScheduleAt(rotationOrigin_ + RevolutionMicroseconds(), [this] { IndexPulse(); });
  } else {
    clock_.Cancel(indexEvent_);
  }
  if (onReadyChange) onReadyChange();
}

void FloppyDrive::IndexPulse() {
  indexEvent_ = clock_.ScheduleIn(RevolutionMicroseconds(), [this] { IndexPulse(); });
  // The index sensor sees the hole in the disk; without a disk there is none.
  if (!disk_) return;
  ++revolutions_;
  if (onIndex) onIndex();
}

void FloppyDrive::Step(bool towardsSpindle) {
  if (towardsSpindle) {
    if (cylinder_ < kLastCylinder) ++cylinder_;
  } else if (cylinder_ > 0) {
    --cylinder_;
  }
  // The change line is reset by a step pulse once a disk is in.
  if (disk_) diskChanged_ = false;
}

bool FloppyDrive::Ready() const {
  return disk_ && motorOn_ && clock_.Now() - motorStart_ >= kSpinUpMicroseconds;
}

DiskTrack* FloppyDrive::TrackUnderHead() {
  if (!disk_) return nullptr;
  return disk_->Track(cylinder_, head_);
}

}  // namespace emulated
