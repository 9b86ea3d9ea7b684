#include "platform/emulated/Clock.h"

namespace emulated {

Clock::EventId Clock::ScheduleAt(uint64_t when, Event event) {
  if (when < now_) when = now_;
  EventId id{when, sequence_++};
  events_.emplace(id, std::move(event));
  return id;
}

void Clock::Cancel(EventId& id) {
  events_.erase(id);
  id = kNoEvent;
}

void Clock::Advance(uint64_t microseconds) { AdvanceTo(now_ + microseconds); }

void Clock::AdvanceTo(uint64_t when) {
  while (!events_.empty() && events_.begin()->first.first <= when) {
    auto next = events_.begin();
    now_ = next->first.first;
    Event event = std::move(next->second);
    events_.erase(next);
    event();
  }
  if (when > now_) now_ = when;
}

}  // namespace emulated
