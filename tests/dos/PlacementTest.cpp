// Wherever DOS loads the program, the start-up moves it so that the driver's
// DMA buffer lies inside one 64 KiB physical page, by no more than it must.
#include <gtest/gtest.h>

#include "platform/dos/LoadPlacement.h"

namespace {

bool CrossesPage(uint32_t start, uint32_t size) {
  return start / 0x10000 != (start + size - 1) / 0x10000;
}

TEST(DmaSafeShift, KeepsTheBufferInOnePageForEveryLoadSegment) {
  constexpr uint16_t bufferSize = 8192;
  // Offsets as a link may put the buffer: paragraph-aligned or not, low or high.
  for (const uint16_t offset : {0x0000, 0x0001, 0x5C20, 0x5C2F, 0x9FF1, 0xE000}) {
    for (uint32_t segment = 0; segment <= 0x9FFF; ++segment) {
      const uint16_t shift = DmaSafeShift(static_cast<uint16_t>(segment), offset, bufferSize);
      const uint32_t start = (segment + shift) * 16 + offset;
      ASSERT_FALSE(CrossesPage(start, bufferSize)) << std::hex << segment << " " << offset;
      ASSERT_LE(shift, bufferSize / 16) << std::hex << segment << " " << offset;
      if (shift > 0) {
        ASSERT_TRUE(CrossesPage(start - 16, bufferSize))
            << "not the least move " << std::hex << segment << " " << offset;
      }
    }
  }
}

TEST(DmaSafeShift, SmallerBuffersAndTheEdgesOfAPage) {
  const struct {
    uint16_t segment, offset, size, shift;
  } cases[] = {
      {0x0FFF, 0x0000, 16, 0},      // the last paragraph of the first page: fits exactly
      {0x0FFF, 0x0001, 16, 1},      // one byte over: to the next page
      {0x1E00, 0x0000, 8192, 0},    // ends at the page's last byte
      {0x1E01, 0x0000, 8192, 511},  // 16 bytes over: almost a whole buffer up
      {0x9FC0, 0x0000, 1024, 0},    // a sector of 1024 bytes up to the page end
      {0x9FFF, 0x0000, 1024, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DmaSafeShift(c.segment, c.offset, c.size), c.shift) << std::hex << c.segment;
  }
}

}  // namespace
