// The floppy disk controller driver: a NEC uPD765 / Intel 8272A compatible
// controller at the primary ports, DMA channel 2 of the 8237, and the BIOS
// diskette interrupt flag. It reports through FdcStatus, never through return
// values, and never retries: retries and recovery belong to the caller.
#pragma once

#include <stdint.h>

#include "base/ShortText.h"
#include "driver/Upd765Facts.h"

// Status codes left in FdcStatus.
enum : uint8_t {
  FdcOk = 0,
  FdcBadController = 1,
  FdcTimeOut = 2,
  FdcSeekError = 3,
  FdcDriveNotReady = 4,
  FdcEndOfCylinder = 5,
  FdcBadSector = 6,
  FdcDmaError = 7,
  FdcSectorNotFound = 8,
  FdcWriteProtect = 9,
  FdcUnknownError = 10,
  FdcUserBreak = 27,
};

// Data-rate indices, as the CCR takes them.
enum : uint8_t { Rate500 = 0, Rate300 = 1, Rate250 = 2, Rate125 = 3, NoDataRate = 0xFF };

extern uint8_t FdcStatus;
extern uint8_t SectorBuffer[8192];
// ST0, ST1, ST2, C, H, R, N of the last READ DATA, at upd765::RESULT_ST0 and on.
extern uint8_t ResultBytes[upd765::RESULT_BYTES];
extern uint8_t DriveStatus3;  // ST3 after the last read
// How many bytes of the last read's sector reached SectorBuffer, as the DMA
// controller's count register tells once the command has ended.
extern uint16_t SectorBytesTransferred;
// ST0, ST1, ST2 and the C, H, R, N of the ID field the last READ ID found.
extern uint8_t IdResultBytes[upd765::RESULT_BYTES];
// How long the last command took, from its last byte to the interrupt the wait
// saw, in whole milliseconds: 0 where the machine hands over a command's end at
// once (the Linux kernel's raw commands return when they have ended).
extern uint16_t FdcCommandMs;

void FdcMotorOn(uint8_t drive);
void FdcMotorsOff();
void FdcRecalibrate(uint8_t unitHead);
void FdcSeek(uint8_t unitHead, uint8_t cylinder);
// The same SEEK without its pause: the head settles while the caller does
// work that waits for no sector, and FdcSettle waits for what is left of the
// settling time. FdcHeadSettled tells whether it has passed; no Delay may come
// before FdcSettle.
void FdcSeekUnsettled(uint8_t unitHead, uint8_t cylinder);
bool FdcHeadSettled();
void FdcSettle();
void FdcSpecify();
void FdcInit(uint8_t drive);
void FdcReadSector(uint8_t unitHead, uint8_t cylinder, uint8_t headNumber, uint8_t sector,
                   uint8_t sizeCode, uint8_t endOfTrack);
// The same read in two halves, so that the caller's own work is done while the
// sector passes under the head: the DMA channel programmed and READ DATA
// handed over; then the wait for its end, the result, SENSE DRIVE STATUS and
// the status, as FdcReadSector leaves them. In between the caller may look
// whether the command has ended (the BIOS flag, left up for the wait), but
// may neither touch the controller nor Delay, and nothing in SectorBuffer is
// the new sector's before the second half.
void FdcStartReadSector(uint8_t unitHead, uint8_t cylinder, uint8_t headNumber, uint8_t sector,
                        uint8_t sizeCode, uint8_t endOfTrack);
bool FdcCommandEnded();
void FdcFinishReadSector();

// READ ID: the ID field that next passes under the head of the selected drive,
// into IdResultBytes; FdcStatus as for a read (0 when an ID was read cleanly).
void FdcReadId(uint8_t unitHead);

ShortText FdcStatusText(uint8_t status);
ShortText DataRateText(uint8_t rateIndex);

// What the last read tells of the ID of the sector it asked for.
enum : uint8_t {
  // The controller found that ID: the sector read, or a CRC error or a missing
  // data mark was reported, which the controller can only report of a sector
  // whose ID it had matched.
  FdcIdFound = 0,
  // The controller passed the track twice without that ID ("no data"), or saw no
  // ID at all ("missing address mark"): not there as asked, or not at this rate.
  FdcIdNotFound = 1,
  // Nothing can be told: no answer at all (a time-out), an overrun, ...
  FdcIdUnknown = 2,
};
uint8_t FdcIdAnswer();

// The module's inner steps, exposed for its tests only; the front end never calls them.
namespace fdc_detail {
void FdcWriteByte(uint8_t value);
uint8_t FdcReadByte();
void FdcWaitInterrupt();
// Whether bit `bit` (0..7, as the data sheet numbers them) of the value is set.
bool TestBit(uint8_t value, uint8_t bit);
void LinearAddress(uint16_t segment, uint16_t offset, uint16_t& page, uint16_t& pageOffset);
// Decimal digits, a leading "-" when negative; the driver keeps its own so that
// it depends on nothing but the machine.
ShortText IntToText(int32_t value);
}  // namespace fdc_detail
