// What the NEC uPD765A / Intel 8272A data sheet and the IBM PC's diskette
// adapter fix about the floppy controller: the adapter's ports, the bits of its
// digital output register, the main status register, the commands with the
// number of bytes each takes and gives, and the bits of the four status
// registers, the positions of its result bytes, and the flag through which the
// PC's BIOS tells of its interrupt. The driver, the emulated controller, the
// Linux machine, the trace and the test fakes all take these facts from here.
#pragma once

#include <stdint.h>

namespace upd765 {

// The primary diskette adapter.
constexpr uint16_t PORT_DOR = 0x3F2;   // digital output register, write
constexpr uint16_t PORT_MSR = 0x3F4;   // main status register, read
constexpr uint16_t PORT_DATA = 0x3F5;  // command and result bytes
constexpr uint16_t PORT_CCR = 0x3F7;   // data rate on write; the DIR on read

// DOR: bits 7..4 motors of drives 3..0, bit 3 lets the controller's INT and
// DRQ through to the PC, bit 2 is the controller's reset line (0 holds it in
// reset), bits 1..0 select the drive.
enum : uint8_t {
  DOR_SELECT = 0x03,
  DOR_NOT_RESET = 0x04,
  DOR_DMA_INT_ENABLE = 0x08,
  DOR_MOTOR_A = 0x10,  // drive n: DOR_MOTOR_A << n
};

// DIR bit 7: the selected drive's disk-change line.
enum : uint8_t { DIR_DISK_CHANGE = 0x80 };

// The PC has no line from the controller to the program: the BIOS diskette
// interrupt handler (IRQ 6) sets bit 7 of its seek status byte, 0040:003E, on
// each interrupt. The rest of the byte is the BIOS's own (its recalibrate bits).
enum : uint8_t {
  BiosInterruptFlag = 0x80,
  BiosAllButInterruptFlag = 0x7F,
};

// Main status register.
enum : uint8_t {
  MSR_D0B = 0x01,  // drive 0 is seeking (drive n: MSR_D0B << n)
  MSR_D1B = 0x02,
  MSR_D2B = 0x04,
  MSR_D3B = 0x08,
  MSR_CB = 0x10,   // a command is in progress
  MSR_NDM = 0x20,  // execution phase in non-DMA mode
  MSR_DIO = 0x40,  // the data register is to be read
  MSR_RQM = 0x80,  // the data register is ready
};

// Commands, by the low five bits of their first byte, and the option bits of
// that byte.
enum : uint8_t {
  CMD_READ_TRACK = 0x02,
  CMD_SPECIFY = 0x03,
  CMD_SENSE_DRIVE_STATUS = 0x04,
  CMD_WRITE_DATA = 0x05,
  CMD_READ_DATA = 0x06,
  CMD_RECALIBRATE = 0x07,
  CMD_SENSE_INTERRUPT_STATUS = 0x08,
  CMD_WRITE_DELETED_DATA = 0x09,
  CMD_READ_ID = 0x0A,
  CMD_READ_DELETED_DATA = 0x0C,
  CMD_FORMAT_TRACK = 0x0D,
  CMD_SEEK = 0x0F,
  CMD_SCAN_EQUAL = 0x11,
  CMD_SCAN_LOW_OR_EQUAL = 0x19,
  CMD_SCAN_HIGH_OR_EQUAL = 0x1D,
  CMD_CODE = 0x1F,  // the bits that name the command
  CMD_MT = 0x80,    // multi-track
  CMD_MFM = 0x40,   // double density
  CMD_SK = 0x20,    // skip deleted data
};

// The unit/head byte of the commands that name a drive: bits 1..0 the unit
// (US), bit 2 the physical head (HD), where ST0 and ST3 report them too.
constexpr uint8_t UnitHead(uint8_t unit, uint8_t head) {
  return static_cast<uint8_t>(head << 2 | unit);
}

// The seven commands the programs send, none of which writes to a disk: the
// emulated controller carries out these alone, and the Linux machine lets no
// other reach a drive.
constexpr bool DriverCommand(uint8_t first) {
  switch (first & CMD_CODE) {
    case CMD_SPECIFY:
    case CMD_SENSE_DRIVE_STATUS:
    case CMD_READ_DATA:
    case CMD_RECALIBRATE:
    case CMD_SENSE_INTERRUPT_STATUS:
    case CMD_READ_ID:
    case CMD_SEEK:
      return true;
    default:
      return false;
  }
}

// The bytes of a command's command phase, first byte included; 0 for a first
// byte the chip does not know (it answers it with an invalid-command status).
constexpr uint8_t CommandLength(uint8_t first) {
  switch (first & CMD_CODE) {
    case CMD_SENSE_INTERRUPT_STATUS:
      return 1;
    case CMD_SENSE_DRIVE_STATUS:
    case CMD_RECALIBRATE:
    case CMD_READ_ID:
      return 2;
    case CMD_SPECIFY:
    case CMD_SEEK:
      return 3;
    case CMD_FORMAT_TRACK:
      return 6;
    case CMD_READ_TRACK:
    case CMD_WRITE_DATA:
    case CMD_READ_DATA:
    case CMD_WRITE_DELETED_DATA:
    case CMD_READ_DELETED_DATA:
    case CMD_SCAN_EQUAL:
    case CMD_SCAN_LOW_OR_EQUAL:
    case CMD_SCAN_HIGH_OR_EQUAL:
      return 9;
    default:
      return 0;
  }
}

// The bytes of its result phase: ST0 ST1 ST2 C H R N after a transfer, READ ID
// and FORMAT TRACK; ST3; ST0 and the present cylinder; none after SPECIFY,
// SEEK and RECALIBRATE, whose end is sensed instead.
constexpr uint8_t ResultLength(uint8_t first) {
  switch (first & CMD_CODE) {
    case CMD_SENSE_DRIVE_STATUS:
      return 1;
    case CMD_SENSE_INTERRUPT_STATUS:
      return 2;
    case CMD_SPECIFY:
    case CMD_RECALIBRATE:
    case CMD_SEEK:
      return 0;
    default:
      return CommandLength(first) == 0 ? 1 : 7;
  }
}

// Where each result byte stands: ST0 ST1 ST2 C H R N after a transfer, READ ID
// and FORMAT TRACK; ST0 and the present cylinder number after SENSE INTERRUPT
// STATUS.
enum : uint8_t {
  RESULT_ST0 = 0,
  RESULT_ST1 = 1,
  RESULT_ST2 = 2,
  RESULT_C = 3,
  RESULT_H = 4,
  RESULT_R = 5,
  RESULT_N = 6,
  RESULT_BYTES = 7,
  SENSE_ST0 = 0,
  SENSE_PCN = 1,
};

// The data sheet's limit on the step pulses of one RECALIBRATE: a head that
// stood further in than cylinder 77 needs a second one.
constexpr int RECALIBRATE_STEP_LIMIT = 77;

// Status register 0.
enum : uint8_t {
  ST0_IC = 0xC0,  // interrupt code
  ST0_IC_NORMAL = 0x00,
  ST0_IC_ABNORMAL = 0x40,
  ST0_IC_INVALID = 0x80,
  ST0_IC_READY_CHANGED = 0xC0,
  ST0_SE = 0x20,  // seek end
  ST0_EC = 0x10,  // equipment check: track 0 not reached
  ST0_NR = 0x08,  // not ready
  ST0_HD = 0x04,  // head address
  ST0_US = 0x03,  // unit select
};

// Status register 1.
enum : uint8_t {
  ST1_EN = 0x80,  // end of cylinder
  ST1_DE = 0x20,  // data error: CRC error in the ID or data field
  ST1_OR = 0x10,  // overrun
  ST1_ND = 0x04,  // no data
  ST1_NW = 0x02,  // not writable
  ST1_MA = 0x01,  // missing address mark
};

// Status register 2.
enum : uint8_t {
  ST2_CM = 0x40,  // control mark: deleted data
  ST2_DD = 0x20,  // data error in the data field
  ST2_WC = 0x10,  // wrong cylinder
  ST2_SH = 0x08,  // scan equal hit
  ST2_SN = 0x04,  // scan not satisfied
  ST2_BC = 0x02,  // bad cylinder (0xFF)
  ST2_MD = 0x01,  // missing address mark in the data field
};

// Status register 3.
enum : uint8_t {
  ST3_FT = 0x80,  // fault
  ST3_WP = 0x40,  // write protected
  ST3_RY = 0x20,  // ready
  ST3_T0 = 0x10,  // track 0
  ST3_TS = 0x08,  // two-sided
  ST3_HD = 0x04,  // head address
};

}  // namespace upd765
