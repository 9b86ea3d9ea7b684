#include "platform/emulated/flux/FluxTrack.h"

namespace emulated::flux {

FluxRevolution FromBitcells(const uint8_t* bytes, size_t cellCount, bool lowBitFirst,
                            double cellNs) {
  FluxRevolution revolution;
  revolution.intervalsNs.reserve(cellCount / 3);
  uint64_t since = 0;  // cells since the last transition
  double carried = 0;  // what rounding each interval to whole nanoseconds left over
  for (size_t cell = 0; cell < cellCount; ++cell) {
    const unsigned bit = lowBitFirst ? cell % 8 : 7 - cell % 8;
    ++since;
    if (((bytes[cell / 8] >> bit) & 1) == 0) continue;
    const double exact = static_cast<double>(since) * cellNs + carried;
    const uint32_t interval = static_cast<uint32_t>(exact + 0.5);
    carried = exact - interval;
    revolution.intervalsNs.push_back(interval);
    since = 0;
  }
  revolution.durationNs = static_cast<uint64_t>(static_cast<double>(cellCount) * cellNs + 0.5);
  return revolution;
}

}  // namespace emulated::flux
