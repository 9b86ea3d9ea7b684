// The services of DOS (int 21h) and of the PC's BIOS (int 10h for the screen,
// int 16h for the keyboard) that the DOS programs call, by the function number
// the caller puts in AH, with the interrupts they come through and the DOS
// error codes they give back. Three sides keep to this one list: the DOS
// programs call the services (platform/dos), dosrun serves them on its
// emulated PC, and the tests' loader for QEMU's PC serves DOS's over a real
// BIOS. Constants alone, so that the 16-bit code built with no library can
// include it too.
#pragma once

#include <stdint.h>

namespace interrupts {
enum : uint8_t {
  BiosVideo = 0x10,
  BiosKeyboard = 0x16,
  BiosCtrlBreak = 0x1B,  // called by the BIOS when Ctrl-Break is pressed
  DosTerminate = 0x20,
  DosFunctions = 0x21,
  DosCtrlC = 0x23,          // called by DOS when it sees Ctrl-C or Ctrl-Break
  DosCriticalError = 0x24,  // called by DOS when a device fails
};
}  // namespace interrupts

// int 21h.
namespace int21 {
enum : uint8_t {
  Terminate = 0x00,
  WriteCharacter = 0x02,  // DL to standard output
  WriteString = 0x09,     // DS:DX up to a "$"
  SetTransferArea = 0x1A,
  SetVector = 0x25,  // AL, to DS:DX
  GetTransferArea = 0x2F,
  GetVersion = 0x30,
  GetVector = 0x35,  // AL, into ES:BX
  CreateFile = 0x3C,
  OpenFile = 0x3D,  // AL: access and sharing mode
  CloseFile = 0x3E,
  ReadFile = 0x3F,
  WriteFile = 0x40,
  DeleteFile = 0x41,
  MoveFilePointer = 0x42,  // AL: from the start, the position, the end
  FileAttributes = 0x43,   // AL 0: get them into CX
  DeviceControl = 0x44,    // IOCTL; AL 0: the device information into DX
  DuplicateHandle = 0x45,
  Exit = 0x4C,  // AL: the exit status
  FindFirst = 0x4E,
  FindNext = 0x4F,
  RenameFile = 0x56,  // DS:DX to ES:DI
  CreateNewFile = 0x5B,
  GetPsp = 0x62,
  CommitFile = 0x68,  // DOS 3.3 on
};

// Where MoveFilePointer counts from (AL).
enum : uint8_t { FromStart = 0x00, FromPosition = 0x01, FromEnd = 0x02 };
}  // namespace int21

// int 10h.
namespace int10 {
enum : uint8_t {
  SetCursor = 0x02,        // DH row, DL column, BH page
  GetCursor = 0x03,        // into DH, DL
  ScrollUp = 0x06,         // AL rows (0: blank the window), BH attribute
  WriteCharacters = 0x09,  // AL, CX times, BL attribute, the cursor staying
  GetVideoMode = 0x0F,
};
}  // namespace int10

// int 16h.
namespace int16 {
enum : uint8_t {
  ReadKey = 0x00,     // waits; AH the scan code, AL the character code
  KeyWaiting = 0x01,  // ZF clear when a key waits, which stays
};
}  // namespace int16

// The DOS error codes the services give back in AX, with the carry flag set.
namespace dos_error {
enum : uint16_t {
  InvalidFunction = 1,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  NoMoreFiles = 18,
  SharingViolation = 32,
  FileExists = 80,
};
}  // namespace dos_error

// AX for a call: the function in AH, and in AL what it takes there.
constexpr uint16_t FunctionAx(uint8_t function, uint8_t al = 0) {
  return static_cast<uint16_t>(function << 8 | al);
}
