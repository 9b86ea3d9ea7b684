// The emulated machine's clock: microseconds since power-on, and the events the
// devices have scheduled on it (a step pulse, the next byte under the head, an
// index pulse). Time moves only when someone advances it: a port access (one
// ISA I/O cycle), a delay, or the host program that drives the model.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <utility>

namespace emulated {

class Clock {
 public:
  using Event = std::function<void()>;
  // Names a scheduled event so that its device can cancel it.
  using EventId = std::pair<uint64_t, uint64_t>;

  uint64_t Now() const { return now_; }

  // Runs `event` once the clock reaches `when` (at once on the next advance if
  // `when` has passed). Events due at the same moment run in scheduling order.
  EventId ScheduleAt(uint64_t when, Event event);
  EventId ScheduleIn(uint64_t microseconds, Event event) {
    return ScheduleAt(now_ + microseconds, std::move(event));
  }
  void Cancel(EventId& id);  // harmless for an event that has run or was cancelled

  // Moves time forward, running every event that falls due on the way, each at
  // its own moment.
  void Advance(uint64_t microseconds);
  void AdvanceTo(uint64_t when);

  // When the earliest scheduled event falls due (UINT64_MAX: none is), so that
  // a host program can tell how long nothing in the machine will change.
  uint64_t NextEventAt() const {
    return events_.empty() ? UINT64_MAX : events_.begin()->first.first;
  }

  static constexpr EventId kNoEvent{UINT64_MAX, UINT64_MAX};

 private:
  uint64_t now_ = 0;
  uint64_t sequence_ = 0;
  std::map<EventId, Event> events_;
};

}  // namespace emulated
