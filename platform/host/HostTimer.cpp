/*
 * Gives milliseconds counted from the timer's construction, and a delay that signals cannot cut
 * short.
 */
#include <errno.h>
#include <time.h>

#include "platform/host/HostServices.h"

namespace {

uint64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

}  // namespace

HostTimer::HostTimer() : start_(MonotonicMilliseconds()) {}

uint32_t HostTimer::Milliseconds() {
  // Wraps to 0 after 2^32 ms, about 49.7 days; the unsigned difference of two readings stays right
  // across one wrap.
  return static_cast<uint32_t>(MonotonicMilliseconds() - start_);
}

void HostTimer::Delay(uint16_t milliseconds) {
  timespec remaining{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // A signal leaves the unslept time in remaining, so the next pass sleeps only the rest.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}
