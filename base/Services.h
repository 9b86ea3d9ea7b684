// The narrow interfaces through which the programs reach the machine they run on.
// Each machine (a Linux terminal with POSIX files, an emulated PC, real-mode
// DOS) implements them in a folder of its own; the driver, the text utilities and
// the front end know nothing else about where they run.
#pragma once

#include <stdint.h>

#include "base/ShortText.h"

// The text console.
class Console {
 public:
  virtual void ClearScreen() = 0;  // whole screen blank, cursor at column 1 of row 1
  virtual void WriteText(const ShortText& text) = 0;
  virtual void WriteChar(uint8_t character) = 0;
  // Decimal, right-aligned in `width` columns; a width of 0, or one too narrow,
  // gives the digits alone.
  virtual void WriteInt(int32_t value, uint8_t width) = 0;
  virtual void LineEnd() = 0;         // CR LF
  virtual void CarriageReturn() = 0;  // column 1 of the same row, nothing erased
  // Moves the cursor to a column (from 1) of the row it is on.
  virtual void GoToColumn(uint8_t column) = 0;

 protected:
  ~Console() = default;
};

// The keyboard, polled.
class Keyboard {
 public:
  virtual bool KeyWaiting() = 0;  // true when a key code waits; the key is not taken
  virtual uint8_t ReadKey() = 0;  // one key code, waiting for one if none waits; ESC is 27

 protected:
  ~Keyboard() = default;
};

// The millisecond clock the programs wait on.
class Timer {
 public:
  virtual void Delay(uint16_t milliseconds) = 0;  // returns after at least that time
  // The time since the program started, for a person watching the run; steps
  // of up to 55 ms on DOS (the BIOS tick), the machine's own time on an
  // emulated PC.
  virtual uint32_t Milliseconds() = 0;

 protected:
  ~Timer() = default;
};

// An open image file, as the disk operating system hands it out.
using FileHandle = int16_t;

// Why a file that was to be there could not be opened.
enum class OpenTrouble : uint8_t {
  None,
  Missing,       // no such file, or no such directory on its path
  Directory,     // a directory of that name
  NotAFile,      // a FIFO, a device, a socket: nothing a run can keep an image in
  ReadOnly,      // on a file system mounted read-only, or marked read-only
  NoPermission,  // the user may not write (or read) it
  InUse,         // another run holds it
  Denied,        // DOS refuses to open it for writing and says no more: in use, or read-only
  Other,
};

// The disk operating system: the command tail, files and the process exit.
// A failure to create, write or close a file does not come back to the caller:
// the program stops at once with "Runtime error NNN at <where>." and exit status NNN.
class DosServices {
 public:
  virtual uint8_t ParamCount() = 0;
  virtual ShortText ParamStr(uint8_t index) = 0;  // from 1; beyond the count: empty

  // A new, empty file open for writing. The create is exclusive: a file of that
  // name that exists already is never replaced (that is an error, 80).
  virtual FileHandle CreateFile(const ShortText& name) = 0;
  // As CreateFile, except that a name taken already is no error: nothing is
  // created and -1 comes back, so that the caller can choose another name.
  virtual FileHandle CreateNewFile(const ShortText& name) = 0;
  // All bytes appended; storing fewer is error 101.
  virtual void BlockWrite(FileHandle file, const uint8_t* bytes, uint16_t count) = 0;
  virtual void CloseFile(FileHandle file) = 0;
  // Empties an open file: the next block write starts again at its beginning
  // (a record that is rewritten whole as the run goes on).
  virtual void RewindFile(FileHandle file) = 0;

  // An image made earlier, opened again: an existing regular file, to read it
  // (`forWriting` false) or to read and write it in place. -1 when there is no
  // such file or it cannot be opened; nothing stops then, `trouble` says why
  // and the caller tells the user.
  //
  // A file opened for writing, and a file created, is held against every other
  // run for as long as it stays open: on Linux by a lock on it (flock), on DOS
  // by a sharing mode that denies others to write it (which DOS enforces where
  // SHARE is loaded). An image another run holds is refused as InUse.
  virtual FileHandle OpenFile(const ShortText& name, bool forWriting, OpenTrouble& trouble) = 0;
  FileHandle OpenFile(const ShortText& name, bool forWriting) {
    OpenTrouble trouble = OpenTrouble::None;
    return OpenFile(name, forWriting, trouble);
  }
  // Up to `count` bytes from the file's position on; fewer only at its end.
  // A failure to read stops the program as a failed write does.
  virtual uint16_t BlockRead(FileHandle file, uint8_t* bytes, uint16_t count) = 0;
  // Where the next read or write starts, in bytes from the file's beginning.
  virtual void SeekFile(FileHandle file, uint32_t position) = 0;
  // The file's length in bytes; its position stays where it was.
  virtual uint32_t FileSize(FileHandle file) = 0;
  // What was written to the file is on the disk itself, not in a cache, when
  // this returns: what a record claims must never run ahead of the data.
  virtual void CommitFile(FileHandle file) = 0;
  // The closed file `from` takes the name `to`, replacing the file of that name.
  // Where the system can, in one step, so that a whole file is under `to` at
  // every moment; DOS removes the old file first, so that a power cut at that
  // moment leaves the whole new file under `from`.
  virtual void ReplaceFile(const ShortText& from, const ShortText& to) = 0;
  // Removes a file of the program's own, closed or (on Linux, from a stop) still
  // open; false when it could not. Fit for a stop handler.
  virtual bool DeleteFile(const ShortText& name) = 0;

  // The directory search for an entry of exactly this name, of any kind (files,
  // directories, ...): 0 when one exists, otherwise the DOS error code
  // (2 file not found, 3 path not found, 18 no more files, ...).
  virtual uint8_t FindFirst(const ShortText& path, uint8_t attributes) = 0;

  // A setting of the environment the program was started in (DISC_MAP, ...);
  // empty when it is not set.
  virtual ShortText Setting(const ShortText& name) = 0;
  // One line for the user on the error channel (standard error), apart from
  // what the screen shows; the line end is added.
  virtual void ReportLine(const ShortText& line) = 0;
  // Text on the error channel as it is, with no line end: a line rewritten in
  // place with carriage returns.
  virtual void ShowOnErrors(const ShortText& text) = 0;
  // Whether the error channel and the standard output reach a person's screen
  // (a terminal, the DOS console) rather than a file or a pipe.
  virtual bool ErrorsOnTerminal() = 0;
  virtual bool OutputOnTerminal() = 0;
  // Bytes from a disk (its label) as a text file for a person holds them: the
  // characters the PC's screen shows for them, in the machine's own character
  // set. On DOS that is the bytes themselves.
  virtual ShortText DiskText(const ShortText& bytes) { return bytes; }

 protected:
  ~DosServices() = default;
};

// The operations of the PC that the floppy controller driver is written against.
class Machine {
 public:
  virtual void PortOut(uint16_t port, uint8_t value) = 0;
  virtual uint8_t PortIn(uint16_t port) = 0;
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;
  // The BIOS data area byte 0040:003E, whose bit 7 the BIOS diskette interrupt
  // handler sets on each controller interrupt.
  virtual uint8_t ReadBiosSeekStatus() = 0;
  virtual void WriteBiosSeekStatus(uint8_t value) = 0;
  virtual void Delay(uint16_t milliseconds) = 0;
  // Where the driver's DMA buffer lies, as a real-mode segment and offset.
  virtual void SectorBufferAddress(uint16_t& segment, uint16_t& offset) = 0;

  // The stopwatch of the driver's waits on the controller: started when a
  // command has been handed over, or when a head begins to settle, and looked
  // at between the driver's looks at the BIOS flag. No Delay may come between
  // its start and its last look (on DOS both count on the timer's channel 2).
  virtual void StartStopwatch() = 0;
  // Whether `milliseconds` have passed since the start. A look that finds they
  // have not is the pause before the driver's next look at the flag: on a PC
  // that runs the program (DOS), where the BIOS's handler raises the flag
  // while the program looks, no longer than the look itself; on the emulated
  // PC of the Linux programs, where the program's own steps take none of the
  // machine's time, until the machine's next event (or the moment the
  // milliseconds have passed, if that comes first); over the Linux kernel,
  // which hands over a command's end as the command returns, a millisecond.
  virtual bool StopwatchPassed(uint16_t milliseconds) = 0;
  // The time since the start, in microseconds.
  virtual uint32_t StopwatchMicroseconds() = 0;

 protected:
  ~Machine() = default;
};

// The machine the program runs on, bound once at start-up.
struct Platform {
  Console* console = nullptr;
  Keyboard* keyboard = nullptr;
  Timer* timer = nullptr;
  DosServices* dos = nullptr;
  Machine* machine = nullptr;
};

void BindPlatform(const Platform& platform);
const Platform& BoundPlatform();

// What the program has to say when it is stopped from outside its own course
// (a run-time error stop, Ctrl-Break, a signal): the machine calls the handler
// once, with the exit status the program will end with, just before it ends.
using StopHandler = void (*)(int status);
void SetStopHandler(StopHandler handler);
void CallStopHandler(int status);  // for the machines; calls it at most once

inline Console& TheConsole() { return *BoundPlatform().console; }
inline Keyboard& TheKeyboard() { return *BoundPlatform().keyboard; }
inline Timer& TheTimer() { return *BoundPlatform().timer; }
inline DosServices& TheDos() { return *BoundPlatform().dos; }
inline Machine& TheMachine() { return *BoundPlatform().machine; }
