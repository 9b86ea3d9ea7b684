#include "platform/dos/LoadPlacement.h"

namespace {
constexpr uint32_t PageSize = 0x10000;
}

uint16_t DmaSafeShift(uint16_t loadSegment, uint16_t bufferOffset, uint16_t bufferSize) {
  const uint32_t start = static_cast<uint32_t>(loadSegment) * 16 + bufferOffset;
  const uint32_t inPage = start % PageSize;
  if (inPage + bufferSize <= PageSize) return 0;
  // Up to the next page boundary, rounded up to whole paragraphs; the buffer
  // then starts at most 15 bytes into the new page.
  return static_cast<uint16_t>((PageSize - inPage + 15) / 16);
}
