#include "frontend/SectorOrder.h"

#include "driver/FloppyController.h"

namespace {

constexpr uint8_t MostSectors = 16;  // a side of either profile

struct SideOrder {
  const DiskProfile* profile;
  uint8_t count;  // sectors a side
  bool fast;
  uint8_t unitHead;
  bool taken[MostSectors];  // slots whose turn has come on this side
  bool synced;              // the head's place on the track is known
  bool timed;               // the last read followed the one before it under the head
  bool afterId;             // ... and that one was a READ ID
  bool idRead;              // the last command was a READ ID
  bool pending;             // the last slot given has not been read (yet)
  bool predicted;           // the last slot given was placed as side 0 foretold
  // Side 1 lies as side 0 does, from the index on, so the sector that comes
  // next after side 0 is known without a READ ID: until once it was not so.
  bool predictSideOne;
  // A program too slow to ask for the next sector before it comes (a slow PC)
  // gains nothing from this order, and loses a revolution at each sector it
  // misses: once a layout just learnt foretells no better, or more than one
  // read in sixteen has come late, the run goes on in the slots' own order.
  bool keepsUp;
  uint16_t onTime;  // timed reads that came as the layout foretold
  uint16_t late;    // and those that did not
  bool fresh;       // the layout has just been learnt
  // The machine hands over the end of each command at once (the Linux
  // kernel's raw commands return when the command has ended): no read tells
  // how long it took, and a second READ ID checks the layout instead.
  bool untimed;
  bool suspect;  // the last timed read took too long
  uint8_t next;  // position in the layout of the sector that comes next
  // The sector numbers in the order they lie round the track, as learnt.
  uint8_t layout[MostSectors];
  uint8_t layoutCount;
};

SideOrder order;

uint8_t SectorsPerTrack() { return order.count; }

// READ ID round the track until the first ID comes again: the layout, and the
// place of the head just after the last ID read.
void LearnLayout() {
  order.layoutCount = 0;
  order.synced = false;
  order.fresh = true;
  const uint8_t count = SectorsPerTrack();
  for (uint8_t tries = 0; tries < 2 * count + 1 && order.layoutCount < count; ++tries) {
    FdcReadId(order.unitHead);
    order.idRead = true;
    if (FdcStatus != FdcOk) {
      // No ID on the track at all takes two revolutions to find: once is enough.
      if ((IdResultBytes[upd765::RESULT_ST1] & upd765::ST1_MA) != 0) break;
      continue;
    }
    const uint8_t sector = IdResultBytes[upd765::RESULT_R];
    if (order.layoutCount > 0 && sector == order.layout[0]) {
      order.next = 1;
      order.synced = true;
      return;
    }
    order.layout[order.layoutCount++] = sector;
  }
  order.next = order.layoutCount;
  order.synced = order.layoutCount > 0;
  // A track without a readable ID: this side in the slots' own order.
  if (!order.synced) order.fast = false;
}

// One READ ID: the sector under the head, so that the next to come follows it.
void FindHead() {
  order.synced = false;
  FdcReadId(order.unitHead);
  order.idRead = true;
  if (FdcStatus != FdcOk) {
    // No ID on this track at all: this side in the slots' own order.
    if ((IdResultBytes[upd765::RESULT_ST1] & upd765::ST1_MA) != 0) order.fast = false;
    return;
  }
  for (uint8_t position = 0; position < order.layoutCount; ++position) {
    if (order.layout[position] != IdResultBytes[upd765::RESULT_R]) continue;
    order.next = static_cast<uint8_t>(position + 1 < order.layoutCount ? position + 1 : 0);
    order.synced = true;
    if (!order.untimed) return;
    FdcReadId(order.unitHead);
    if (FdcStatus != FdcOk) {
      order.synced = false;
      return;
    }
    if (IdResultBytes[upd765::RESULT_R] == order.layout[order.next]) {
      ++order.next;
      return;
    }
    break;
  }
  LearnLayout();  // a sector the layout does not have: the track is laid out otherwise
}

uint8_t SlotOf(uint8_t sector) {
  for (uint8_t slot = 0; slot < SectorsPerTrack(); ++slot) {
    if (order.profile->SectorIds[slot] == sector && !order.taken[slot]) return slot;
  }
  return NoSlot;
}

}  // namespace

void ResetSectorOrder() {
  order.layoutCount = 0;
  order.synced = false;
  order.predictSideOne = true;
  order.keepsUp = true;
  order.suspect = false;
  order.onTime = 0;
  order.late = 0;
  order.untimed = false;
}

void BeginSideOrder(const ImagingOptions& options, const DiskProfile& profile, uint8_t unitHead) {
  order.profile = &profile;
  order.count = profile.SectorsPerTrack < MostSectors ? profile.SectorsPerTrack : MostSectors;
  order.fast = options.FastOrder && order.keepsUp;
  order.unitHead = unitHead;
  for (bool& taken : order.taken) taken = false;
  order.pending = false;
  // From side 0 to side 1 of a cylinder the head stays on the track and the
  // disk turns on: where side 0 ended, side 1 goes on.
  order.predicted = (unitHead & 4) != 0 && order.synced && order.predictSideOne && !order.untimed;
  order.synced = order.predicted;
  order.timed = false;
}

uint8_t NextSlot() {
  uint8_t slot = NoSlot;
  if (order.fast) {
    if (order.layoutCount == 0) {
      LearnLayout();
    } else if (!order.synced) {
      FindHead();
    }
    // The next sector round the track that has not had its turn.
    // Only a read of the very next sector says how long the layout predicts.
    order.timed = false;
    order.afterId = order.idRead;
    order.idRead = false;
    const bool predicted = order.predicted;
    order.predicted = false;
    // A slot given but passed over leaves a gap in the reads.
    const bool gap = order.pending;
    uint8_t position = order.next;
    for (uint8_t step = 0; order.synced && step < order.layoutCount && slot == NoSlot; ++step) {
      if (position >= order.layoutCount) position = 0;
      slot = SlotOf(order.layout[position++]);
      if (slot == NoSlot) continue;
      order.next = position;
      order.timed = step == 0 && !gap;
      order.predicted = predicted;
    }
  }
  // The slots' own order, for what the layout does not place.
  for (uint8_t free = 0; slot == NoSlot && free < SectorsPerTrack(); ++free) {
    if (!order.taken[free]) slot = free;
    order.synced = false;
  }
  if (slot != NoSlot) order.taken[slot] = true;
  order.pending = slot != NoSlot;
  return slot;
}

void SlotDone(const SectorOutcome& outcome) {
  order.pending = false;
  if (!order.fast) return;
  // A failed try moves the head off the track and back, or stops the disk:
  // where it stands then is found again before the next read.
  if (outcome.tries != 1 || outcome.status != FdcOk) {
    order.synced = false;
    return;
  }
  // A clean read of the sector that follows the last one read waits one
  // sector's time, and the gap round the index where the track wraps (after a
  // READ ID, also the data field of the sector whose ID it read); one that
  // waits three quarters of a sector longer found the track laid out otherwise
  // than the layout says. The revolution is taken as 200 ms (300 rpm); a drive
  // that turns faster only makes the bound more lenient.
  const uint16_t boundMs = static_cast<uint16_t>((order.afterId ? 550 : 350) / SectorsPerTrack());
  if (!order.timed) return;
  // No read passes in no time at all.
  if (FdcCommandMs == 0) order.untimed = true;
  if (FdcCommandMs <= boundMs) {
    order.fresh = false;
    order.suspect = false;
    ++order.onTime;
    return;
  }
  ++order.late;
  if (order.fresh || order.late > 2 + order.onTime / 16) {
    order.keepsUp = false;
    order.fast = false;
  } else if (order.predicted) {
    // Side 1 lies otherwise round this disk: from now on a READ ID tells.
    order.predictSideOne = false;
    order.synced = false;
  } else if (!order.suspect) {
    // Once may be the program's own delay: a READ ID tells where the head is.
    order.suspect = true;
    order.synced = false;
  } else {
    LearnLayout();
  }
}
