#include <errno.h>
#include <time.h>

#include "platform/host/HostServices.h"

void HostTimer::Delay(uint16_t milliseconds) {
  timespec remaining{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}
