#include "frontend/SectorOrder.h"

#include "driver/FloppyController.h"

// The one place where the order moves from state to state. Only a new run
// leaves GivenUp.
void SectorOrder::Move(Event event) {
  const OrderState state = state_;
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
        to = layoutCount_ == 0 ? OrderState::Unlearnt : OrderState::Lost;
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
  state_ = to;
}

bool SectorOrder::FastOrder() const {
  return state_ != OrderState::SlotsOrder && state_ != OrderState::GivenUp;
}

bool SectorOrder::HeadPlaced() const {
  return state_ == OrderState::Placed || state_ == OrderState::Foretold;
}

// READ ID round the track until the first ID comes again: the layout, and the
// place of the head just after the last ID read.
void SectorOrder::LearnLayout() {
  layoutCount_ = 0;
  Move(Event::HeadLost);
  trust_ = Trust::Fresh;
  const uint8_t count = SectorsPerTrack();
  for (uint8_t tries = 0; tries < 2 * count + 1 && layoutCount_ < count; ++tries) {
    FdcReadId(unitHead_);
    last_ = Last::ReadId;
    if (FdcStatus != FdcOk) {
      // No ID on the track at all takes two revolutions to find: once is enough.
      if ((IdResultBytes[upd765::RESULT_ST1] & upd765::ST1_MA) != 0) break;
      continue;
    }
    const uint8_t sector = IdResultBytes[upd765::RESULT_R];
    if (layoutCount_ > 0 && sector == layout_[0]) {
      next_ = 1;
      Move(Event::HeadFound);
      return;
    }
    layout_[layoutCount_++] = sector;
  }
  next_ = layoutCount_;
  // A track without a readable ID: this side in the slots' own order.
  Move(layoutCount_ > 0 ? Event::HeadFound : Event::NoIds);
}

// One READ ID: the sector under the head, so that the next to come follows it.
void SectorOrder::FindHead() {
  Move(Event::HeadLost);
  FdcReadId(unitHead_);
  last_ = Last::ReadId;
  if (FdcStatus != FdcOk) {
    // No ID on this track at all: this side in the slots' own order.
    if ((IdResultBytes[upd765::RESULT_ST1] & upd765::ST1_MA) != 0) Move(Event::NoIds);
    return;
  }
  for (uint8_t position = 0; position < layoutCount_; ++position) {
    if (layout_[position] != IdResultBytes[upd765::RESULT_R]) continue;
    next_ = static_cast<uint8_t>(position + 1 < layoutCount_ ? position + 1 : 0);
    Move(Event::HeadFound);
    if (!untimed_) return;
    FdcReadId(unitHead_);
    if (FdcStatus != FdcOk) {
      Move(Event::HeadLost);
      return;
    }
    if (IdResultBytes[upd765::RESULT_R] == layout_[next_]) {
      ++next_;
      return;
    }
    break;
  }
  LearnLayout();  // a sector the layout does not have: the track is laid out otherwise
}

uint8_t SectorOrder::SlotOf(uint8_t sector) const {
  for (uint8_t slot = 0; slot < SectorsPerTrack(); ++slot) {
    if (profile_->SectorIds[slot] == sector && !taken_[slot]) return slot;
  }
  return NoSlot;
}

void SectorOrder::Reset() {
  layoutCount_ = 0;
  Move(Event::Forget);
  trust_ = Trust::Fresh;
  last_ = Last::Read;
  predictSideOne_ = true;
  onTime_ = 0;
  late_ = 0;
  untimed_ = false;
}

void SectorOrder::BeginSide(const ImagingOptions& options, const DiskProfile& profile,
                            uint8_t unitHead) {
  profile_ = &profile;
  count_ =
      profile.SectorsPerTrack < MostSectorsPerSide ? profile.SectorsPerTrack : MostSectorsPerSide;
  unitHead_ = unitHead;
  for (bool& taken : taken_) taken = false;
  if (SlotGiven(last_)) last_ = Last::Read;
  // From side 0 to side 1 of a cylinder the head stays on the track and the
  // disk turns on: where side 0 ended, side 1 goes on.
  const bool sideOne = (unitHead & upd765::ST0_HD) != 0;
  Move(sideOne && predictSideOne_ && !untimed_ ? Event::SideOneBegins : Event::SideBegins);
  if (!options.FastOrder) Move(Event::FastOrderOff);
}

uint8_t SectorOrder::NextSlot() {
  // A slot given but passed over leaves a gap in the reads.
  const bool gap = SlotGiven(last_);
  uint8_t slot = NoSlot;
  Last given = Last::Given;
  if (FastOrder()) {
    if (state_ == OrderState::Unlearnt) {
      LearnLayout();
    } else if (!HeadPlaced()) {
      FindHead();
    }
    // The next sector round the track that has not had its turn. Only a read
    // of the very next sector says how long the layout predicts.
    const Last timed = last_ == Last::ReadId ? Last::GivenNextAfterId : Last::GivenNext;
    uint8_t position = next_;
    for (uint8_t step = 0; HeadPlaced() && step < layoutCount_ && slot == NoSlot; ++step) {
      if (position >= layoutCount_) position = 0;
      slot = SlotOf(layout_[position++]);
      if (slot == NoSlot) continue;
      next_ = position;
      if (step == 0 && !gap) given = timed;
    }
  }
  // The slots' own order, for what the layout does not place.
  if (slot == NoSlot) Move(Event::OutsideLayout);
  for (uint8_t free = 0; slot == NoSlot && free < SectorsPerTrack(); ++free) {
    if (!taken_[free]) slot = free;
  }
  if (slot != NoSlot) taken_[slot] = true;
  last_ = slot != NoSlot ? given : Last::Read;
  return slot;
}

void SectorOrder::SlotDone(const SectorOutcome& outcome) {
  const Last given = last_;
  last_ = Last::Read;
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
  if (FdcCommandMs == 0) untimed_ = true;
  if (FdcCommandMs <= boundMs) {
    trust_ = Trust::Trusted;
    ++onTime_;
    return;
  }
  ++late_;
  if (trust_ == Trust::Fresh || late_ > 2 + onTime_ / 16) {
    Move(Event::TooSlow);
  } else if (state_ == OrderState::Foretold) {
    // Side 1 lies otherwise round this disk: from now on a READ ID tells.
    predictSideOne_ = false;
    Move(Event::HeadLost);
  } else if (trust_ != Trust::Doubted) {
    // Once may be the program's own delay: a READ ID tells where the head is.
    trust_ = Trust::Doubted;
    Move(Event::HeadLost);
  } else {
    LearnLayout();
  }
}
