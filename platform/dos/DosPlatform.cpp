// The services of the DOS programs over DOS (int 21h), the BIOS (int 10h,
// int 16h, the data area) and the PC's own chips (the 8254 timer, the ports).
//
// Exit statuses of the DOS build, beyond the program's own:
//   NNN  a run-time error stop (the DOS error code; 101 for a short write)
//   130  stopped by Ctrl-Break or Ctrl-C (as 128 + SIGINT on Linux)
//     8  not enough memory to start (from the start-up)
#include "base/Services.h"
#include "driver/FloppyController.h"
#include "platform/Startup.h"
#include "platform/dos/DosConsole.h"
#include "platform/dos/DosFunctions.h"
#include "platform/dos/DosMachine.h"
#include "platform/dos/DosText.h"

using dos::CarryFlag;
using dos::OffsetOf;

extern "C" {
uint16_t DosPspSegment = 0;
volatile uint8_t DosBreakPending = 0;
}

namespace {

constexpr int BreakStatus = 130;
constexpr uint8_t ShortBlockWrite = 101;
constexpr uint16_t StandardOutput = 1;
constexpr uint16_t StandardError = 2;

// One call for every DOS service the program uses: inlined, the filling of
// the record would stand at each of them.
[[gnu::noinline]] Registers Call21(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  r.ds = dos::ProgramSegment();
  DosInt21(&r);
  return r;
}

// The BIOS video services, as Call21 calls DOS.
[[gnu::noinline]] Registers Call10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  DosInt10(&r);
  return r;
}

bool Failed(const Registers& r) { return (r.flags & CarryFlag) != 0; }

// Writes to a DOS handle; how many bytes DOS took (0 on an error).
uint16_t WriteHandle(uint16_t handle, const uint8_t* bytes, uint16_t count) {
  const Registers r = Call21(FunctionAx(int21::WriteFile), handle, count, OffsetOf(bytes));
  return Failed(r) ? 0 : r.ax;
}

// A handle on a character device (the console) rather than a file: IOCTL
// "get device information" sets bit 7 for a device.
bool IsDevice(uint16_t handle) {
  const Registers r = Call21(FunctionAx(int21::DeviceControl), handle);
  return !Failed(r) && (r.dx & 0x0080) != 0;
}

bool HoldsNul(const ShortText& text) {
  for (int i = 1; i <= text.Length(); ++i) {
    if (text.At(i) == 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The interrupt vectors the program takes over, put back on every exit.

struct Vector {
  uint8_t number;
  uint16_t offset;
  uint16_t segment;
};
Vector savedVectors[] = {{interrupts::BiosCtrlBreak, 0, 0},
                         {interrupts::DosCtrlC, 0, 0},
                         {interrupts::DosCriticalError, 0, 0}};
bool vectorsTaken = false;

void TakeVectors() {
  for (Vector& vector : savedVectors) {
    const Registers old = Call21(FunctionAx(int21::GetVector, vector.number));
    vector.offset = old.bx;
    vector.segment = old.es;
  }
  vectorsTaken = true;
  for (const Vector& vector : savedVectors) {
    const bool critical = vector.number == interrupts::DosCriticalError;
    Registers r;
    r.ax = FunctionAx(int21::SetVector, vector.number);
    r.dx = critical ? OffsetOf(reinterpret_cast<const void*>(&DosCriticalHandler))
                    : OffsetOf(reinterpret_cast<const void*>(&DosBreakHandler));
    r.ds = dos::CodeSegment();  // the handlers are code
    DosInt21(&r);
  }
}

void RestoreVectors() {
  if (!vectorsTaken) return;
  for (const Vector& vector : savedVectors) {
    Registers r;
    r.ax = FunctionAx(int21::SetVector, vector.number);
    r.dx = vector.offset;
    r.ds = vector.segment;
    DosInt21(&r);
  }
  vectorsTaken = false;
}

// ---------------------------------------------------------------------------
// The console: DOS for the text, the BIOS for the screen.

class DosScreen final : public ConsoleDevice {
 public:
  void Write(const uint8_t* bytes, uint16_t count) override {
    while (count > 0) {
      const uint16_t written = WriteHandle(StandardOutput, bytes, count);
      if (written == 0) return;  // the output is gone (a full disk); the run goes on
      bytes += written;
      count = static_cast<uint16_t>(count - written);
    }
  }

  bool IsScreen() override {
    const Registers r = Call21(FunctionAx(int21::DeviceControl), StandardOutput);
    return !Failed(r) && (r.dx & 0x0080) != 0 && (r.dx & 0x0002) != 0;
  }

  // The teletype that DOS writes through moves the cursor on for a space, and
  // wraps and scrolls as for any character; the glyph then takes the space's
  // cell, written by the BIOS as a character with no control meaning.
  void WriteGlyph(uint8_t byte) override {
    static const uint8_t space = ' ';
    Write(&space, 1);
    const uint16_t after = Cursor();
    uint8_t row = static_cast<uint8_t>(after >> 8);
    uint8_t column = static_cast<uint8_t>(after);
    if (column > 0) {
      --column;
    } else {
      column = static_cast<uint8_t>(ScreenColumns() - 1);
      if (row > 0) --row;
    }
    PlaceCursor(row, column);
    // Once (CX), on page 0 in grey on black as the clear leaves it (BX).
    Call10(FunctionAx(int10::WriteCharacters, byte), 0x0007, 1);
    PlaceCursor(static_cast<uint8_t>(after >> 8), static_cast<uint8_t>(after));
  }

  void ClearScreen() override {
    // Scroll up, 0 rows: blank the window from 0,0, with grey on black.
    Call10(FunctionAx(int10::ScrollUp), 0x0700, 0x0000,
           static_cast<uint16_t>((ScreenRows() - 1) << 8 | (ScreenColumns() - 1)));
    PlaceCursor(0, 0);
  }

  void MoveToColumn(uint8_t column) override {
    PlaceCursor(static_cast<uint8_t>(Cursor() >> 8), static_cast<uint8_t>(column - 1));
  }

 private:
  // The text mode's size as the BIOS keeps it in its data area: the columns at
  // 0040:004A, the rows less one at 0040:0084 (43 or 50 rows on an EGA or VGA).
  // A BIOS older than the EGA keeps no rows there: its screen has 25.
  static uint8_t ScreenColumns() {
    const uint16_t columns = dos::PeekWord(0x40, 0x4A);
    return columns == 0 || columns > 255 ? 80 : static_cast<uint8_t>(columns);
  }
  static uint8_t ScreenRows() {
    const uint8_t lastRow = dos::PeekByte(0x40, 0x84);
    return lastRow == 0 || lastRow == 0xFF ? 25 : static_cast<uint8_t>(lastRow + 1);
  }

  // The cursor on page 0: its row in the high byte, its column in the low.
  static uint16_t Cursor() { return Call10(FunctionAx(int10::GetCursor), 0x0000).dx; }

  static void PlaceCursor(uint8_t row, uint8_t column) {
    Call10(FunctionAx(int10::SetCursor), 0x0000, 0, static_cast<uint16_t>(row << 8 | column));
  }
};

DosConsole* console = nullptr;

// ---------------------------------------------------------------------------
// The files the program has open, closed by a Ctrl-Break stop so that what was
// written stays on the disk.

constexpr int MaxOpenFiles = 8;
FileHandle openFiles[MaxOpenFiles] = {-1, -1, -1, -1, -1, -1, -1, -1};

void Remember(FileHandle file) {
  for (FileHandle& slot : openFiles) {
    if (slot < 0) {
      slot = file;
      return;
    }
  }
}

void Forget(FileHandle file) {
  for (FileHandle& slot : openFiles) {
    if (slot == file) slot = -1;
  }
}

// The end of a stop from outside the program's course: the files closed,
// keeping what was written, as DOS would at the exit; the stop handler may then
// remove a file of the run's that was cut short.
[[noreturn]] void EndStopped(int status) {
  for (FileHandle& slot : openFiles) {
    if (slot >= 0) Call21(FunctionAx(int21::CloseFile), static_cast<uint16_t>(slot));
    slot = -1;
  }
  CallStopHandler(status);
  ExitProgram(status);
}

[[noreturn]] void StopOnBreak() {
  DosBreakPending = 0;
  // Motors off, the controller left enabled.
  FdcMotorsOff();
  EndStopped(BreakStatus);
}

void CheckBreak() {
  if (DosBreakPending != 0) StopOnBreak();
}

// ---------------------------------------------------------------------------
// The keyboard: the BIOS. The character code is taken and the scan code
// dropped with the key, so that a cursor or function key is one key of code 0.
// Ctrl-C typed on the keyboard stops the program as Ctrl-Break does, as it
// would at the DOS prompt (and as it does on a Linux terminal).

constexpr uint16_t CtrlCKey = 0x2E03;  // scan code of C, character code 3

class DosKeyboard final : public Keyboard {
 public:
  bool KeyWaiting() override {
    CheckBreak();
    Registers r;
    r.ax = FunctionAx(int16::KeyWaiting);
    DosInt16(&r);
    if ((r.flags & dos::ZeroFlag) != 0) return false;
    if (r.ax == CtrlCKey) {
      TakeKey();
      StopOnBreak();
    }
    return true;
  }

  uint8_t ReadKey() override {
    CheckBreak();
    const uint16_t key = TakeKey();
    // Ctrl-Break leaves a key of code 0 behind it: the break, not the key, counts.
    CheckBreak();
    if (key == CtrlCKey) StopOnBreak();
    return static_cast<uint8_t>(key);
  }

 private:
  static uint16_t TakeKey() {
    Registers r;
    r.ax = FunctionAx(int16::ReadKey);
    DosInt16(&r);
    return r.ax;
  }
};

// ---------------------------------------------------------------------------
// Time: channel 2 of the 8253/8254, the speaker's, counting the 1193182 Hz
// input clock. In mode 0 (interrupt on terminal count) its output goes high
// once the count written has run down, and port 0x61 shows that output in
// bit 5; bit 0 is the channel's gate, bit 1 the speaker's data, which stays
// off so that nothing is heard. Every PC since the AT has this, an 8253
// without the read-back command too; unlike the BIOS tick it measures
// single milliseconds, and unlike a BIOS wait service it does not depend on
// what an emulator makes of one. Channel 0 stays as the BIOS set it.

constexpr uint16_t PitCounter0 = 0x40;
constexpr uint16_t PitCounter2 = 0x42;
constexpr uint16_t PitControl = 0x43;
// The read-back command: the count and the status of channel 0 latched at once.
constexpr uint8_t PitReadBackChannel0 = 0xC2;
constexpr uint16_t SystemControl = 0x61;
// Channel 2, low byte then high byte, mode 0, binary.
constexpr uint8_t PitChannel2Mode0 = 0xB0;
constexpr uint8_t Gate2 = 0x01, SpeakerData = 0x02, Output2 = 0x20;
// The longest run of one count: 65535 input clocks are 54.9 ms.
constexpr uint16_t MillisecondsPerCount = 50;

// Starts the counter down from `clocks` (at most 65535): its output rises
// once it has run down.
void StartCount(uint16_t clocks) {
  const uint8_t control = dos::PortIn(SystemControl);
  dos::PortOut(SystemControl, static_cast<uint8_t>((control & ~SpeakerData) | Gate2));
  dos::PortOut(PitControl, PitChannel2Mode0);
  dos::PortOut(PitCounter2, static_cast<uint8_t>(clocks));
  dos::PortOut(PitCounter2, static_cast<uint8_t>(clocks >> 8));
}

// Runs the counter down once from `clocks` and waits for its output;
// Ctrl-Break is looked at all the while.
void CountDown(uint16_t clocks) {
  StartCount(clocks);
  while ((dos::PortIn(SystemControl) & Output2) == 0) CheckBreak();
}

void Delay(uint16_t milliseconds) {
  CheckBreak();
  while (milliseconds > 0) {
    const uint16_t part = milliseconds < MillisecondsPerCount ? milliseconds : MillisecondsPerCount;
    milliseconds = static_cast<uint16_t>(milliseconds - part);
    // 1193.182 input clocks a millisecond; the output rises one clock after
    // the count has run down.
    CountDown(static_cast<uint16_t>(part * 1193u + part * 182u / 1000));
  }
}

// The time on the BIOS's own clock, in input clocks: the ticks it counts at
// 0040:006C, 65536 clocks each, and how far channel 0 has counted into the
// tick now. Channel 0 counts in mode 3 as the BIOS programs it (twice down by
// two a tick, its output high for the first half) or in mode 2 (once down by
// one); the read-back command of the 8254 that every AT has latches its count
// and its status (output and mode) at the same clock. A tick that the BIOS
// counts meanwhile makes the read come again. The count wraps after an hour;
// only differences are used.
uint32_t BiosClocks() {
  for (;;) {
    const uint16_t ticks = dos::PeekWord(0x40, 0x6C);
    dos::PortOut(PitControl, PitReadBackChannel0);
    const uint8_t status = dos::PortIn(PitCounter0);
    const uint8_t low = dos::PortIn(PitCounter0);
    const uint8_t high = dos::PortIn(PitCounter0);
    if (dos::PeekWord(0x40, 0x6C) != ticks) continue;
    const uint32_t count = static_cast<uint32_t>(low | high << 8);
    const uint32_t left = count == 0 ? 0x10000 : count;
    const uint8_t mode = static_cast<uint8_t>(status >> 1 & 3);
    uint32_t into = 0x10000 - left;
    if (mode == 3) into = (0x10000 - left) / 2 + ((status & 0x80) != 0 ? 0 : 0x8000);
    return static_cast<uint32_t>(ticks) << 16 | (into & 0xFFFF);
  }
}

// The driver's stopwatch: the time from channel 0 (above), which nothing else
// the program does disturbs, and an alarm on channel 2 that rises when the
// time looked for may have come, so that a look costs one port read until
// then (the delays take the channel for themselves, and their end raises the
// alarm as well: a look after one asks channel 0).
class Stopwatch {
 public:
  void Start() {
    start_ = BiosClocks();
    armed_ = false;
  }

  bool Passed(uint16_t milliseconds) {
    CheckBreak();
    if (armed_ && (dos::PortIn(SystemControl) & Output2) == 0) return false;
    const uint32_t wanted = milliseconds * 1193u + milliseconds * 182u / 1000;
    const uint32_t elapsed = BiosClocks() - start_;
    if (elapsed >= wanted) return true;
    const uint32_t left = wanted - elapsed;
    StartCount(static_cast<uint16_t>(left < 0xFFFF ? left : 0xFFFF));
    armed_ = true;
    return false;
  }

  uint32_t Microseconds() {
    const uint32_t clocks = BiosClocks() - start_;
    // 1193182 input clocks a second, in two steps that fit 32 bits.
    return clocks / 1193182 * 1000000 + clocks % 1193182 * 1000 / 1193;
  }

 private:
  uint32_t start_ = 0;
  bool armed_ = false;
};

Stopwatch stopwatch;

class DosTimer final : public Timer {
 public:
  DosTimer() : start_(Ticks()) {}
  void Delay(uint16_t milliseconds) override { ::Delay(milliseconds); }
  // The BIOS counts 18.2 ticks a second since midnight at 0040:006C, and
  // starts again from 0 at 1800B0h ticks.
  uint32_t Milliseconds() override {
    constexpr uint32_t TicksADay = 0x1800B0;
    uint32_t now = Ticks();
    if (now < start_) now += TicksADay;
    return (now - start_) * 55;
  }

 private:
  static uint32_t Ticks() {
    return dos::PeekWord(0x40, 0x6C) | static_cast<uint32_t>(dos::PeekWord(0x40, 0x6E)) << 16;
  }
  uint32_t start_;
};

// ---------------------------------------------------------------------------
// DOS: the command tail, files and the environment.

class DosFiles final : public DosServices {
 public:
  DosFiles() {
    tailLength_ = dos::PeekByte(DosPspSegment, 0x80);
    if (tailLength_ > sizeof tail_) tailLength_ = sizeof tail_;
    for (uint8_t i = 0; i < tailLength_; ++i) tail_[i] = dos::PeekByte(DosPspSegment, 0x81 + i);
  }

  uint8_t ParamCount() override { return ParameterCount(tail_, tailLength_); }
  ShortText ParamStr(uint8_t index) override {
    return index == 0 ? ShortText() : Parameter(tail_, tailLength_, index);
  }

  FileHandle CreateFile(const ShortText& name) override { return Create(name, true); }
  FileHandle CreateNewFile(const ShortText& name) override { return Create(name, false); }

  void BlockWrite(FileHandle file, const uint8_t* bytes, uint16_t count) override {
    if (count == 0) return;  // a write of no bytes would cut the file off here
    const Registers r = Call21OrStop("BlockWrite", FunctionAx(int21::WriteFile),
                                     static_cast<uint16_t>(file), count, OffsetOf(bytes));
    if (r.ax < count) Stop(ShortBlockWrite, "BlockWrite");
  }

  void CloseFile(FileHandle file) override {
    const Registers r = Call21(FunctionAx(int21::CloseFile), static_cast<uint16_t>(file));
    Forget(file);
    if (Failed(r)) Stop(static_cast<uint8_t>(r.ax), "CloseFile");
  }

  void RewindFile(FileHandle file) override {
    Call21OrStop("BlockWrite", FunctionAx(int21::MoveFilePointer, int21::FromStart),
                 static_cast<uint16_t>(file));
    Call21OrStop("BlockWrite", FunctionAx(int21::WriteFile), static_cast<uint16_t>(file));
  }

  using DosServices::OpenFile;
  FileHandle OpenFile(const ShortText& name, bool forWriting, OpenTrouble& trouble) override {
    trouble = OpenTrouble::Missing;
    if (HoldsNul(name)) return -1;
    const Registers r = Call21(forWriting ? OpenToWrite : OpenToRead, 0, 0, OffsetOf(name.Bytes()));
    if (Failed(r)) {
      trouble = r.ax == dos_error::FileNotFound || r.ax == dos_error::PathNotFound
                    ? OpenTrouble::Missing
                : r.ax == dos_error::SharingViolation ? OpenTrouble::InUse
                : r.ax == dos_error::AccessDenied     ? AccessDenied(name)
                                                      : OpenTrouble::Other;
      return -1;
    }
    const FileHandle file = static_cast<FileHandle>(r.ax);
    // A character device (CON, NUL, ...) is no image: IOCTL bit 7 tells one.
    const Registers device = Call21(FunctionAx(int21::DeviceControl), r.ax);
    if (!Failed(device) && (device.dx & 0x80) != 0) {
      Call21(FunctionAx(int21::CloseFile), r.ax);
      trouble = OpenTrouble::NotAFile;
      return -1;
    }
    trouble = OpenTrouble::None;
    Remember(file);
    return file;
  }

  uint16_t BlockRead(FileHandle file, uint8_t* bytes, uint16_t count) override {
    uint16_t got = 0;
    while (got < count) {
      const Registers r =
          Call21OrStop("BlockRead", FunctionAx(int21::ReadFile), static_cast<uint16_t>(file),
                       static_cast<uint16_t>(count - got), OffsetOf(bytes + got));
      if (r.ax == 0) break;
      got = static_cast<uint16_t>(got + r.ax);
    }
    return got;
  }

  void SeekFile(FileHandle file, uint32_t position) override {
    Call21OrStop("SeekFile", FunctionAx(int21::MoveFilePointer, int21::FromStart),
                 static_cast<uint16_t>(file), static_cast<uint16_t>(position >> 16),
                 static_cast<uint16_t>(position & 0xFFFF));
  }

  uint32_t FileSize(FileHandle file) override {
    const uint16_t handle = static_cast<uint16_t>(file);
    const Registers here =
        Call21OrStop("SeekFile", FunctionAx(int21::MoveFilePointer, int21::FromPosition), handle);
    const Registers end =
        Call21OrStop("SeekFile", FunctionAx(int21::MoveFilePointer, int21::FromEnd), handle);
    Call21OrStop("SeekFile", FunctionAx(int21::MoveFilePointer, int21::FromStart), handle, here.dx,
                 here.ax);
    return static_cast<uint32_t>(end.dx) << 16 | end.ax;
  }

  void CommitFile(FileHandle file) override {
    // Commit file (68h, DOS 3.3 on); before that, closing a duplicate of the
    // handle writes the buffers and the directory entry out just the same.
    const Registers r = Call21(FunctionAx(int21::CommitFile), static_cast<uint16_t>(file));
    if (!Failed(r)) return;
    const Registers duplicate =
        Call21OrStop("CommitFile", FunctionAx(int21::DuplicateHandle), static_cast<uint16_t>(file));
    Call21OrStop("CommitFile", FunctionAx(int21::CloseFile), duplicate.ax);
  }

  void ReplaceFile(const ShortText& from, const ShortText& to) override {
    if (HoldsNul(from) || HoldsNul(to)) Stop(dos_error::PathNotFound, "ReplaceFile");
    // DOS renames only to a free name: the old file goes first (a missing one
    // is no error), then the new one takes its name (56h, DS:DX to ES:DI).
    const Registers removed = Call21(FunctionAx(int21::DeleteFile), 0, 0, OffsetOf(to.Bytes()));
    if (Failed(removed) && removed.ax != dos_error::FileNotFound)
      Stop(static_cast<uint8_t>(removed.ax), "ReplaceFile");
    Registers r;
    r.ax = FunctionAx(int21::RenameFile);
    r.dx = OffsetOf(from.Bytes());
    r.di = OffsetOf(to.Bytes());
    r.ds = dos::ProgramSegment();
    DosInt21(&r);
    if (Failed(r)) Stop(static_cast<uint8_t>(r.ax), "ReplaceFile");
  }

  bool DeleteFile(const ShortText& name) override {
    if (HoldsNul(name)) return false;
    return !Failed(Call21(FunctionAx(int21::DeleteFile), 0, 0, OffsetOf(name.Bytes())));
  }

  uint8_t FindFirst(const ShortText& path, uint8_t attributes) override {
    if (HoldsNul(path)) return dos_error::PathNotFound;
    // A transfer area of the program's own: the default one lies over the
    // command tail in the PSP.
    Call21(FunctionAx(int21::SetTransferArea), 0, 0, OffsetOf(findRecord_));
    const Registers r = Call21(FunctionAx(int21::FindFirst), 0, attributes, OffsetOf(path.Bytes()));
    return Failed(r) ? static_cast<uint8_t>(r.ax) : 0;
  }

  ShortText Setting(const ShortText& name) override {
    const uint16_t environment = dos::PeekWord(DosPspSegment, 0x2C);
    if (environment == 0) return ShortText();
    return EnvironmentSetting(
        [environment](uint16_t offset) { return dos::PeekByte(environment, offset); }, 0x8000,
        name);
  }

  void ReportLine(const ShortText& line) override {
    static const uint8_t crlf[] = {'\r', '\n'};
    WriteHandle(StandardError, line.Bytes(), line.Length());
    WriteHandle(StandardError, crlf, sizeof crlf);
  }
  void ShowOnErrors(const ShortText& text) override {
    WriteHandle(StandardError, text.Bytes(), text.Length());
  }
  bool ErrorsOnTerminal() override { return IsDevice(StandardError); }
  bool OutputOnTerminal() override { return IsDevice(StandardOutput); }

 private:
  // Open existing (3Dh). To write: read and write, denying others the right
  // to write (sharing mode 2), which holds the file against another run where
  // SHARE is loaded. To read: read only, denying others nothing (mode 4), so
  // that a file held so can still be read back, by this run too; a read in
  // the compatibility mode would be refused beside it.
  static constexpr uint16_t OpenToWrite = FunctionAx(int21::OpenFile, 0x22);
  static constexpr uint16_t OpenToRead = FunctionAx(int21::OpenFile, 0x40);

  // Error 5 alone does not say why: the attributes of the entry tell a
  // directory or a read-only file (get attributes, 4300h); otherwise it is
  // the sharing of another run's open, or a refusal DOS does not explain.
  static OpenTrouble AccessDenied(const ShortText& name) {
    const Registers r = Call21(FunctionAx(int21::FileAttributes), 0, 0, OffsetOf(name.Bytes()));
    if (Failed(r)) return OpenTrouble::Denied;
    if ((r.cx & 0x10) != 0) return OpenTrouble::Directory;
    return (r.cx & 0x01) != 0 ? OpenTrouble::ReadOnly : OpenTrouble::Denied;
  }

  FileHandle Create(const ShortText& name, bool takenIsError) {
    if (HoldsNul(name)) Stop(dos_error::PathNotFound, "CreateFile");
    // Create new (5Bh), never create (3Ch): an image never replaces a file.
    const Registers r = Call21(FunctionAx(int21::CreateNewFile), 0, 0, OffsetOf(name.Bytes()));
    if (Failed(r)) {
      if (r.ax == dos_error::FileExists && !takenIsError) return -1;
      Stop(static_cast<uint8_t>(r.ax), "CreateFile");
    }
    // Create new opens in the compatibility mode, which no open denying others
    // anything goes with: the new file is opened again as a file to write is,
    // held against other runs and readable beside itself.
    Call21(FunctionAx(int21::CloseFile), r.ax);
    const FileHandle file = static_cast<FileHandle>(
        Call21OrStop("CreateFile", OpenToWrite, 0, 0, OffsetOf(name.Bytes())).ax);
    Remember(file);
    return file;
  }

  // A DOS call whose failure is a run-time error stop of `operation`.
  static Registers Call21OrStop(const char* operation, uint16_t ax, uint16_t bx, uint16_t cx = 0,
                                uint16_t dx = 0) {
    const Registers r = Call21(ax, bx, cx, dx);
    if (Failed(r)) Stop(static_cast<uint8_t>(r.ax), operation);
    return r;
  }

  // The run-time error stop: no clean-up, the motor stays on and what was
  // written stays in the file.
  [[noreturn]] static void Stop(uint8_t code, const char* operation) {
    ShortText line("Runtime error ");
    line.Append(static_cast<uint8_t>('0' + code / 100));
    line.Append(static_cast<uint8_t>('0' + code / 10 % 10));
    line.Append(static_cast<uint8_t>('0' + code % 10));
    line.Append(" at ");
    line.Append(operation);
    line.Append(".");
    console->StartFreshRow();
    console->WriteText(line);
    console->LineEnd();
    EndStopped(code);
  }

  // The one object of the class is static, its bytes zero before it is made.
  uint8_t tail_[127];
  uint8_t tailLength_;
  uint8_t findRecord_[43];  // DOS's to fill
};

// ---------------------------------------------------------------------------
// The PC the driver works on: the ports, the interrupt flag, the BIOS data area.

class DosPc final : public Machine {
 public:
  explicit DosPc(const uint8_t* sectorBuffer) : sectorBuffer_(sectorBuffer) {}

  void PortOut(uint16_t port, uint8_t value) override { dos::PortOut(port, value); }
  uint8_t PortIn(uint16_t port) override { return dos::PortIn(port); }
  void DisableInterrupts() override { asm volatile("cli" ::: "memory"); }
  void EnableInterrupts() override { asm volatile("sti" ::: "memory"); }
  uint8_t ReadBiosSeekStatus() override { return dos::PeekByte(0x40, 0x3E); }
  void WriteBiosSeekStatus(uint8_t value) override { dos::PokeByte(0x40, 0x3E, value); }
  void Delay(uint16_t milliseconds) override { ::Delay(milliseconds); }
  void SectorBufferAddress(uint16_t& segment, uint16_t& offset) override {
    segment = dos::ProgramSegment();
    offset = OffsetOf(sectorBuffer_);
  }
  void StartStopwatch() override { stopwatch.Start(); }
  bool StopwatchPassed(uint16_t milliseconds) override { return stopwatch.Passed(milliseconds); }
  uint32_t StopwatchMicroseconds() override { return stopwatch.Microseconds(); }

 private:
  const uint8_t* sectorBuffer_;
};

}  // namespace

void StartPlatform(int /*argc*/, char** /*argv*/, uint8_t* sectorBuffer,
                   uint32_t /*sectorBufferSize*/) {
  static DosScreen screen;
  static DosConsole dosConsole(screen);
  static DosKeyboard keyboard;
  static DosTimer timer;
  static DosFiles files;
  static DosPc pc(sectorBuffer);
  console = &dosConsole;
  TakeVectors();

  Platform platform;
  platform.console = &dosConsole;
  platform.keyboard = &keyboard;
  platform.timer = &timer;
  platform.dos = &files;
  platform.machine = &pc;
  BindPlatform(platform);
}

void ExitProgram(int status) {
  // A log keeps the row the run stood on.
  if (console != nullptr) console->Finish();
  RestoreVectors();
  Registers r;
  r.ax = FunctionAx(int21::Exit, static_cast<uint8_t>(status));
  DosInt21(&r);
  for (;;) {
  }
}
