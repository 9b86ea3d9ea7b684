// The byte handshake with the controller, the wait for its interrupt, and the
// bit and address helpers under the driver's operations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/FloppyController.h"
#include "driver/RecordingMachine.h"

namespace driver_test {
namespace {

using fdc_detail::FdcReadByte;
using fdc_detail::FdcWaitInterrupt;
using fdc_detail::FdcWriteByte;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct HandshakeCase {
  const char* controller;
  std::function<uint8_t(int)> msr;
  int msrReads;
  bool transferred;
  friend void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.controller; }
};

std::function<uint8_t(int)> Always(uint8_t msr) {
  return [msr](int) { return msr; };
}
std::function<uint8_t(int)> FromRead(int first, uint8_t msr) {
  return [first, msr](int read) { return read >= first ? msr : uint8_t{0x10}; };
}

class WriteByteTest : public DriverTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(WriteByteTest, HandsTheByteOverOnlyWhenTheControllerAsksForOneWithin128Reads) {
  machine.msrScript = GetParam().msr;
  FdcWriteByte(0x5A);
  EXPECT_EQ(machine.msrReads, GetParam().msrReads);
  if (GetParam().transferred) {
    EXPECT_THAT(machine.writes, ElementsAre(PortWrite{0x3F5, 0x5A}));
    EXPECT_EQ(FdcStatus, FdcOk);
  } else {
    EXPECT_THAT(machine.writes, IsEmpty());
    EXPECT_EQ(FdcStatus, FdcTimeOut);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Controllers, WriteByteTest,
    ::testing::Values(HandshakeCase{"ready", Always(0x80), 1, true},
                      HandshakeCase{"ready and busy", Always(0x90), 1, true},
                      HandshakeCase{"ready while drive 0 seeks", Always(0x81), 1, true},
                      HandshakeCase{"ready at the 128th read", FromRead(128, 0x80), 128, true},
                      HandshakeCase{"ready at the 129th read", FromRead(129, 0x80), 128, false},
                      HandshakeCase{"never ready", Always(0x00), 128, false},
                      HandshakeCase{"offering a result byte", Always(0xC0), 128, false}));

class ReadByteTest : public DriverTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(ReadByteTest, TakesTheByteOnlyWhenTheControllerOffersOneWithin128Reads) {
  machine.msrScript = GetParam().msr;
  const uint8_t byte = FdcReadByte();
  EXPECT_EQ(machine.msrReads, GetParam().msrReads);
  if (GetParam().transferred) {
    EXPECT_EQ(machine.dataReads, 1);
    EXPECT_EQ(byte, 0xEE);  // what the fake's data register holds
    EXPECT_EQ(FdcStatus, FdcOk);
  } else {
    EXPECT_EQ(machine.dataReads, 0);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(FdcStatus, FdcTimeOut);
  }
  EXPECT_THAT(machine.writes, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Controllers, ReadByteTest,
    ::testing::Values(HandshakeCase{"offering", Always(0xC0), 1, true},
                      HandshakeCase{"offering and busy", Always(0xD0), 1, true},
                      HandshakeCase{"offering at the 128th read", FromRead(128, 0xC0), 128, true},
                      HandshakeCase{"offering at the 129th read", FromRead(129, 0xC0), 128, false},
                      HandshakeCase{"asking for a byte", Always(0x80), 128, false},
                      HandshakeCase{"never ready", Always(0x00), 128, false}));

struct WaitCase {
  const char* flag;
  uint8_t biosBefore;
  int flagRisesAtLook;
  int looks;  // at the stopwatch, each a millisecond of the recording machine's
  uint8_t biosAfter;
  uint8_t status;
  friend void PrintTo(const WaitCase& c, std::ostream* os) { *os << "flag " << c.flag; }
};

class WaitInterruptTest : public DriverTest, public ::testing::WithParamInterface<WaitCase> {};

// The flag is looked at with no pause between the looks but the look at the
// stopwatch, which gives the bound of two seconds and how long the wait took.
TEST_P(WaitInterruptTest, LooksAtTheFlagUntilItRisesOrTwoSecondsHavePassedAndClearsOnlyTheFlag) {
  machine.bios = GetParam().biosBefore;
  machine.flagRisesAtLook = GetParam().flagRisesAtLook;
  FdcWaitInterrupt();
  EXPECT_THAT(machine.starts, ElementsAre(0u));
  EXPECT_EQ(machine.looks, GetParam().looks);
  EXPECT_EQ(FdcCommandMs, GetParam().looks);
  EXPECT_THAT(machine.pauses, IsEmpty());
  EXPECT_EQ(machine.bios, GetParam().biosAfter);
  EXPECT_EQ(machine.biosWrites, GetParam().status == FdcOk ? 1 : 0);
  EXPECT_EQ(FdcStatus, GetParam().status);
  EXPECT_THAT(machine.writes, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Flags, WaitInterruptTest,
    ::testing::Values(WaitCase{"already up", 0x80, 0, 0, 0x00, FdcOk},
                      WaitCase{"up beside a recalibrate bit", 0x81, 0, 0, 0x01, FdcOk},
                      WaitCase{"rising at the fifth look", 0x05, 5, 5, 0x05, FdcOk},
                      WaitCase{"rising as the two seconds pass", 0x00, 2000, 2000, 0x00, FdcOk},
                      WaitCase{"never rising", 0x05, 0, 2000, 0x05, FdcTimeOut}));

struct AddressCase {
  uint16_t segment, offset;
  uint16_t page, pageOffset;
  friend void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << std::hex << c.segment << ":" << c.offset;
  }
};

class LinearAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(LinearAddressTest, SplitsThePhysicalAddressIntoPageAndOffsetCarryingIntoThePage) {
  uint16_t page = 0xDEAD;
  uint16_t pageOffset = 0xBEEF;
  fdc_detail::LinearAddress(GetParam().segment, GetParam().offset, page, pageOffset);
  EXPECT_EQ(page, GetParam().page);
  EXPECT_EQ(pageOffset, GetParam().pageOffset);
}

INSTANTIATE_TEST_SUITE_P(Addresses, LinearAddressTest,
                         ::testing::Values(AddressCase{0x0FFF, 0x0010, 0x01, 0x0000},  // carry
                                           AddressCase{0xF000, 0x0010, 0x0F, 0x0010},
                                           AddressCase{0x1234, 0x0010, 0x01, 0x2350},
                                           AddressCase{0x1234, 0xFFFF, 0x02, 0x233F},  // carry
                                           AddressCase{0x0000, 0xFFFF, 0x00, 0xFFFF},
                                           AddressCase{0x9FFF, 0x000F, 0x09, 0xFFFF},
                                           AddressCase{0xFFFF, 0x0010, 0x10, 0x0000}));

TEST(LinearAddressTest, PageAndOffsetTogetherAreSegmentTimes16PlusOffset) {
  for (uint32_t segment = 0; segment <= 0xFFFF; segment += 0x0111) {
    for (uint32_t offset = 0; offset <= 0xFFFF; offset += 0x0FF1) {
      uint16_t page = 0;
      uint16_t pageOffset = 0;
      fdc_detail::LinearAddress(static_cast<uint16_t>(segment), static_cast<uint16_t>(offset), page,
                                pageOffset);
      EXPECT_EQ(page * 65536u + pageOffset, segment * 16 + offset)
          << std::hex << segment << ":" << offset;
    }
  }
}

}  // namespace
}  // namespace driver_test
