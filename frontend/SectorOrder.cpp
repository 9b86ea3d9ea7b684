#include "frontend/SectorOrder.h"

#include "driver/FloppyController.h"

namespace {

// Where the order of a side stands. In the slots' own order nothing is known
// of the track; in the fast order the layout is learnt first, and then the
// head's place on the track is either known (the sector that comes next) or
// to be found again with a READ ID.
enum class OrderState : uint8_t {
  SlotsOrder,  // this side in the slots' own order: /f is off, or the track shows no ID
  GivenUp,     // the slots' own order for the rest of the run: the program does not keep up
  Unlearnt,    // the layout is to be learnt, by READ IDs round the track
  Lost,        // the layout is known, the head's place on the track is not
  Placed,      // the sector that comes next is known
  // Side 1 placed where side 0 left off, as the disk turned on under the other
  // head. Until a slot falls outside the layout the side counts as foretold,
  // also where a READ ID found the head again after it was lost: a read of it
  // that comes late tells that side 1 lies otherwise round this disk.
  Foretold,
  ForetoldLost,
};

// What moves the order from one state to another.
enum class Event : uint8_t {
  Forget,         // a new run: the layout is forgotten
  SideBegins,     // a side begins whose head's place nothing tells
  SideOneBegins,  // side 1 begins, on a disk whose side 1 lies as side 0
  FastOrderOff,   // the side is read in the slots' own order
  HeadFound,      // a READ ID placed the head in the layout
  HeadLost,       // a read or a READ ID failed, a read came late, the layout is learnt again
  OutsideLayout,  // a slot the layout did not give: the head has moved on unseen
  NoIds,          // the track shows no ID at all
  TooSlow,        // the reads do not come as the layout foretells
};

// How far the layout has been borne out by the reads' times.
enum class Trust : uint8_t {
  Fresh,    // just learnt: a read that comes late shows the program too slow for it
  Trusted,  // it has foretold a read since
  Doubted,  // the last read it timed took too long
};

// What passed under the head last, as far as it tells how long the next read
// may take. A read can be timed only where it follows the last command
// directly: its sector comes next after the one just read, or after the ID a
// READ ID just read. The slots given come last, the timed ones after the rest.
enum class Last : uint8_t {
  Read,              // the slot given was read (or the side has just begun)
  ReadId,            // a READ ID
  Given,             // a slot was given whose read cannot be timed
  GivenNext,         // a slot was given whose sector comes next after the last read
  GivenNextAfterId,  // ... after the last READ ID
};

struct SideOrder {
  const DiskProfile* profile;
  uint8_t count;  // sectors a side
  uint8_t unitHead;
  OrderState state;
  Trust trust;
  Last last;
  bool taken[MostSectorsPerSide];  // slots whose turn has come on this side
  // Side 1 lies as side 0 does, from the index on, so the sector that comes
  // next after side 0 is known without a READ ID: until once it was not so.
  bool predictSideOne;
  // The machine hands over the end of each command at once (the Linux
  // kernel's raw commands return when the command has ended): no read tells
  // how long it took, and a second READ ID checks the layout instead.
  bool untimed;
  // A program too slow to ask for the next sector before it comes (a slow PC)
  // gains nothing from this order, and loses a revolution at each sector it
  // misses: once a layout just learnt foretells no better, or more than one
  // read in sixteen has come late, the run goes on in the slots' own order.
  uint16_t onTime;  // timed reads that came as the layout foretold
  uint16_t late;    // and those that did not
  uint8_t next;     // position in the layout of the sector that comes next
  // The sector numbers in the order they lie round the track, as learnt.
  uint8_t layout[MostSectorsPerSide];
  uint8_t layoutCount;
};

SideOrder order;

// The one place where the order moves from state to state. Only a new run
// leaves GivenUp.
void Move(Event event) {
  const OrderState state = order.state;
  OrderState to = state;
  switch (event) {
    case Event::Forget:
      to = OrderState::Unlearnt;
      break;
    case Event::SideOneBegins:
      if (state == OrderState::Placed || state == OrderState::Foretold) {
        to = OrderState::Foretold;
        break;
      }
      [[fallthrough]];
    case Event::SideBegins:
      if (state != OrderState::GivenUp)
        to = order.layoutCount == 0 ? OrderState::Unlearnt : OrderState::Lost;
      break;
    case Event::FastOrderOff:
    case Event::NoIds:
      if (state != OrderState::GivenUp) to = OrderState::SlotsOrder;
      break;
    case Event::HeadFound:
      to = state == OrderState::ForetoldLost || state == OrderState::Foretold ? OrderState::Foretold
                                                                              : OrderState::Placed;
      break;
    case Event::HeadLost:
      if (state == OrderState::Placed) to = OrderState::Lost;
      if (state == OrderState::Foretold) to = OrderState::ForetoldLost;
      break;
    case Event::OutsideLayout:
      if (state != OrderState::SlotsOrder && state != OrderState::GivenUp) to = OrderState::Lost;
      break;
    case Event::TooSlow:
      to = OrderState::GivenUp;
      break;
  }
  order.state = to;
}

bool FastOrder() {
  return order.state != OrderState::SlotsOrder && order.state != OrderState::GivenUp;
}

bool HeadPlaced() {
  return order.state == OrderState::Placed || order.state == OrderState::Foretold;
}

uint8_t SectorsPerTrack() { return order.count; }

// READ ID round the track until the first ID comes again: the layout, and the
// place of the head just after the last ID read.
void LearnLayout() {
  order.layoutCount = 0;
  Move(Event::HeadLost);
  order.trust = Trust::Fresh;
  const uint8_t count = SectorsPerTrack();
  for (uint8_t tries = 0; tries < 2 * count + 1 && order.layoutCount < count; ++tries) {
    FdcReadId(order.unitHead);
    order.last = Last::ReadId;
    if (FdcStatus != FdcOk) {
      // No ID on the track at all takes two revolutions to find: once is enough.
      if ((IdResultBytes[upd765::RESULT_ST1] & upd765::ST1_MA) != 0) break;
      continue;
    }
    const uint8_t sector = IdResultBytes[upd765::RESULT_R];
    if (order.layoutCount > 0 && sector == order.layout[0]) {
      order.next = 1;
      Move(Event::HeadFound);
      return;
    }
    order.layout[order.layoutCount++] = sector;
  }
  order.next = order.layoutCount;
  // A track without a readable ID: this side in the slots' own order.
  Move(order.layoutCount > 0 ? Event::HeadFound : Event::NoIds);
}

// One READ ID: the sector under the head, so that the next to come follows it.
void FindHead() {
  Move(Event::HeadLost);
  FdcReadId(order.unitHead);
  order.last = Last::ReadId;
  if (FdcStatus != FdcOk) {
    // No ID on this track at all: this side in the slots' own order.
    if ((IdResultBytes[upd765::RESULT_ST1] & upd765::ST1_MA) != 0) Move(Event::NoIds);
    return;
  }
  for (uint8_t position = 0; position < order.layoutCount; ++position) {
    if (order.layout[position] != IdResultBytes[upd765::RESULT_R]) continue;
    order.next = static_cast<uint8_t>(position + 1 < order.layoutCount ? position + 1 : 0);
    Move(Event::HeadFound);
    if (!order.untimed) return;
    FdcReadId(order.unitHead);
    if (FdcStatus != FdcOk) {
      Move(Event::HeadLost);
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

bool SlotGiven(Last last) { return last >= Last::Given; }

}  // namespace

void ResetSectorOrder() {
  order.layoutCount = 0;
  Move(Event::Forget);
  order.trust = Trust::Fresh;
  order.last = Last::Read;
  order.predictSideOne = true;
  order.onTime = 0;
  order.late = 0;
  order.untimed = false;
}

void BeginSideOrder(const ImagingOptions& options, const DiskProfile& profile, uint8_t unitHead) {
  order.profile = &profile;
  order.count =
      profile.SectorsPerTrack < MostSectorsPerSide ? profile.SectorsPerTrack : MostSectorsPerSide;
  order.unitHead = unitHead;
  for (bool& taken : order.taken) taken = false;
  if (SlotGiven(order.last)) order.last = Last::Read;
  // From side 0 to side 1 of a cylinder the head stays on the track and the
  // disk turns on: where side 0 ended, side 1 goes on.
  const bool sideOne = (unitHead & upd765::ST0_HD) != 0;
  Move(sideOne && order.predictSideOne && !order.untimed ? Event::SideOneBegins
                                                         : Event::SideBegins);
  if (!options.FastOrder) Move(Event::FastOrderOff);
}

uint8_t NextSlot() {
  // A slot given but passed over leaves a gap in the reads.
  const bool gap = SlotGiven(order.last);
  uint8_t slot = NoSlot;
  Last given = Last::Given;
  if (FastOrder()) {
    if (order.state == OrderState::Unlearnt) {
      LearnLayout();
    } else if (!HeadPlaced()) {
      FindHead();
    }
    // The next sector round the track that has not had its turn. Only a read
    // of the very next sector says how long the layout predicts.
    const Last timed = order.last == Last::ReadId ? Last::GivenNextAfterId : Last::GivenNext;
    uint8_t position = order.next;
    for (uint8_t step = 0; HeadPlaced() && step < order.layoutCount && slot == NoSlot; ++step) {
      if (position >= order.layoutCount) position = 0;
      slot = SlotOf(order.layout[position++]);
      if (slot == NoSlot) continue;
      order.next = position;
      if (step == 0 && !gap) given = timed;
    }
  }
  // The slots' own order, for what the layout does not place.
  if (slot == NoSlot) Move(Event::OutsideLayout);
  for (uint8_t free = 0; slot == NoSlot && free < SectorsPerTrack(); ++free) {
    if (!order.taken[free]) slot = free;
  }
  if (slot != NoSlot) order.taken[slot] = true;
  order.last = slot != NoSlot ? given : Last::Read;
  return slot;
}

void SlotDone(const SectorOutcome& outcome) {
  const Last given = order.last;
  order.last = Last::Read;
  if (!FastOrder()) return;
  // A failed try moves the head off the track and back, or stops the disk:
  // where it stands then is found again before the next read.
  if (outcome.tries != 1 || outcome.status != FdcOk) {
    Move(Event::HeadLost);
    return;
  }
  // A clean read of the sector that follows the last one read waits one
  // sector's time, and the gap round the index where the track wraps (after a
  // READ ID, also the data field of the sector whose ID it read); one that
  // waits three quarters of a sector longer found the track laid out otherwise
  // than the layout says. The revolution is taken as 200 ms (300 rpm); a drive
  // that turns faster only makes the bound more lenient.
  if (given < Last::GivenNext) return;
  const uint16_t boundMs =
      static_cast<uint16_t>((given == Last::GivenNextAfterId ? 550 : 350) / SectorsPerTrack());
  // No read passes in no time at all.
  if (FdcCommandMs == 0) order.untimed = true;
  if (FdcCommandMs <= boundMs) {
    order.trust = Trust::Trusted;
    ++order.onTime;
    return;
  }
  ++order.late;
  if (order.trust == Trust::Fresh || order.late > 2 + order.onTime / 16) {
    Move(Event::TooSlow);
  } else if (order.state == OrderState::Foretold) {
    // Side 1 lies otherwise round this disk: from now on a READ ID tells.
    order.predictSideOne = false;
    Move(Event::HeadLost);
  } else if (order.trust != Trust::Doubted) {
    // Once may be the program's own delay: a READ ID tells where the head is.
    order.trust = Trust::Doubted;
    Move(Event::HeadLost);
  } else {
    LearnLayout();
  }
}
