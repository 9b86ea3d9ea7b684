// The console, keyboard, timer and disk operating system of a Linux host: a
// terminal (or whatever standard input and output are) and POSIX files.
#pragma once

#include <stdint.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/Services.h"
#include "platform/ConsoleRows.h"

// The console on a file descriptor.
//
// On a terminal it uses the ANSI controls for clearing the screen and moving to
// a column, and every write reaches the terminal at once. Anything else (a pipe,
// a log file) gets the rows as the screen finally stood (ConsoleRows): each row
// once, when the cursor leaves it or the program ends, with no carriage return
// and no control sequence, so that the log reads as text.
//
// The text the programs write carries bytes read from the disk (its label, the
// dump view), and a terminal takes some bytes as commands (ESC ] sets the
// window title, ESC [ 2 J clears the screen): every byte below 0x20 shows as a
// dot, as in the dump view, and the bytes 0x7F to 0xFF as the glyphs a PC's
// screen shows for them (code page 437) in UTF-8 when the locale's character
// set is UTF-8, else as dots. Each takes one column.
class HostConsole final : public Console {
 public:
  // A terminal when isatty(fd); UTF-8 glyphs when the locale says so.
  explicit HostConsole(int fd = STDOUT_FILENO);
  HostConsole(int fd, bool terminal, bool utf8 = false);
  ~HostConsole();
  HostConsole(const HostConsole&) = delete;
  HostConsole& operator=(const HostConsole&) = delete;

  void ClearScreen() override;
  void WriteText(const ShortText& text) override;
  void WriteChar(uint8_t character) override;
  void WriteInt(int32_t value, uint8_t width) override;
  void LineEnd() override;
  void CarriageReturn() override;
  void GoToColumn(uint8_t column) override;

  // Where the cursor is on its row, from 1.
  int Column() const;
  // Starts a row of its own: a line end, unless nothing stands on the current row.
  void StartFreshRow();
  // A log gets the row that stands; fit for a signal handler.
  void Finish();
  // A line on standard error is about to follow on the same screen: true when
  // it must begin with a line end, the console's row then being left behind.
  bool LeaveRowToErrorLine(bool errorsOnTerminal);
  // A terminal's current row written again where the cursor now is (after the
  // shell wrote over the screen), the cursor back in its column.
  void RepeatRow();

 private:
  void Text(const uint8_t* bytes, size_t count);  // cells and CR/LF as they come
  void Send(const uint8_t* bytes, size_t count);
  void SendShown(const uint8_t* bytes, size_t count);  // the glyphs of the bytes
  static void SendRow(void* console, const uint8_t* bytes, uint16_t count);
  void Lost(int error);

  int fd_;
  bool lost_ = false;  // a write failed: nothing more is sent
  bool terminal_;
  bool utf8_;
  ConsoleRows rows_;  // a log's
  int column_ = 1;    // a terminal's
  bool rowUsed_ = false;
  uint8_t rowCells_[256] = {};  // what a terminal's current row shows
  int rowWidth_ = 0;
};

// Finishes the log of every console (at the end of the program, also from a
// signal handler).
void FinishConsoles();
// Every terminal console's current row again (a prompt after Ctrl-Z and fg).
void RepeatConsoleRows();

// The keyboard on a file descriptor, polled.
//
// On a terminal the input is switched to single keys without echo for the
// keyboard's lifetime; Ctrl-C still raises SIGINT. The settings are put back by
// the destructor, by ExitProgram, and before an ending signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGPIPE) end the program. A key that sends an escape sequence (cursor and function keys: ESC [
// ... or ESC O x) is one key of code 0, the DOS extended-key prefix, so that it never reads as ESC;
// a lone ESC is told from such a key by waiting briefly for the bytes that would follow it.
//
// Anything else (a pipe, a file) is no keyboard: no key is ever waiting, so
// nothing piped or typed ahead can cut a disk short while it is read, and only a
// key read (the dump's prompt) takes its next byte, unchanged, as the key code.
// At the end of the input reading a key gives ESC: a question that nobody is
// there to answer is cancelled.
class HostKeyboard final : public Keyboard {
 public:
  explicit HostKeyboard(int fd = STDIN_FILENO);  // a terminal when isatty(fd)
  ~HostKeyboard();
  HostKeyboard(const HostKeyboard&) = delete;
  HostKeyboard& operator=(const HostKeyboard&) = delete;

  bool KeyWaiting() override;  // never blocks; always false but on a terminal
  uint8_t ReadKey() override;

 private:
  // The next byte of input within a time (-1: as long as it takes); false on
  // time-out and at the end of the input.
  bool ByteWithin(int milliseconds, uint8_t& byte);
  uint8_t KeyAfterEscape();
  void DiscardControlSequence();

  int fd_;
  bool terminal_;
  bool endOfInput_ = false;
  int waitingByte_ = -1;
};

class HostTimer final : public Timer {
 public:
  HostTimer();
  void Delay(uint16_t milliseconds) override;
  uint32_t Milliseconds() override;  // CLOCK_MONOTONIC

 private:
  uint64_t start_;  // ms
};

// The command line and the files of the host.
//
// The command tail is the program's arguments joined by single spaces; the
// parameters are its pieces between characters of code 0x20 or below.
// Parameter 0 is the program as it was started (argv[0]).
//
// A failure to create, write or close a file stops the program: the line
// "Runtime error NNN at <operation>." on the console, a plain explanation on
// standard error, and exit status NNN (through ExitProgram). NNN is the DOS
// error code that stands for the host's error:
//   2 file not found        ENOENT (but on a create)
//   3 path not found        ENOENT on a create, ENOTDIR, ENAMETOOLONG, ELOOP
//   4 too many open files   EMFILE, ENFILE
//   5 access denied         EACCES, EPERM, EROFS, EISDIR, ETXTBSY
//   6 invalid handle        EBADF
//  29 write fault           any other failure of a write or close
//  31 general failure       any other failure
//  80 file exists           EEXIST: the create is exclusive, no file is replaced
// 101 disk full             ENOSPC, EFBIG, EDQUOT, or a write that stored fewer
//                           bytes than asked (what was written stays)
class HostDos final : public DosServices {
 public:
  // Also ignores SIGXFSZ, so that a file-size limit shows as a short write
  // (error 101) instead of killing the program.
  HostDos(int argc, const char* const* argv, HostConsole& console);

  uint8_t ParamCount() override;
  ShortText ParamStr(uint8_t index) override;
  // The most parameters a program can take, and how many the command tail holds
  // (more than that when it holds too many).
  static constexpr size_t MostParameters = 255;
  size_t Words() const { return words_; }

  FileHandle CreateFile(const ShortText& name) override;
  FileHandle CreateNewFile(const ShortText& name) override;
  void BlockWrite(FileHandle file, const uint8_t* bytes, uint16_t count) override;
  void CloseFile(FileHandle file) override;  // also flushes the file to the disk
  void RewindFile(FileHandle file) override;
  // Only a regular file is opened (a FIFO or a device is refused, never waited on).
  using DosServices::OpenFile;
  FileHandle OpenFile(const ShortText& name, bool forWriting, OpenTrouble& trouble) override;
  uint16_t BlockRead(FileHandle file, uint8_t* bytes, uint16_t count) override;
  void SeekFile(FileHandle file, uint32_t position) override;
  uint32_t FileSize(FileHandle file) override;
  void CommitFile(FileHandle file) override;  // fsync
  // rename(2), then the directory itself flushed, so that the new name lasts.
  void ReplaceFile(const ShortText& from, const ShortText& to) override;
  bool DeleteFile(const ShortText& name) override;

  // An exact test: * and ? are characters of the name, not patterns. Every kind
  // of entry counts, whatever the attribute mask (the host has no DOS attributes).
  // 0 when an entry exists, 2 when it does not, 3 when a directory on the way is
  // missing or is no directory, 5 when the way is barred.
  uint8_t FindFirst(const ShortText& path, uint8_t attributes) override;

  ShortText Setting(const ShortText& name) override;  // the environment variable
  // To standard error, in one write and nothing allocated: fit for a signal handler.
  void ReportLine(const ShortText& line) override;
  void ShowOnErrors(const ShortText& text) override;  // also fit for a signal handler
  bool ErrorsOnTerminal() override;
  bool OutputOnTerminal() override;
  // Bytes from 0x7F up as their code page 437 glyphs in UTF-8, as the console
  // shows them (a dot where the locale is not UTF-8): never a raw byte from
  // 0x80 to 0x9F, which an 8-bit terminal takes for a control code.
  ShortText DiskText(const ShortText& bytes) override;

 private:
  FileHandle OpenNew(const ShortText& name, bool takenIsError);
  [[noreturn]] void Stop(uint8_t code, const char* operation, const std::string& explanation);
  void ToTheDisk(FileHandle file, uint8_t operation, const std::string& failure);
  std::string FileName(FileHandle file) const;

  HostConsole& console_;
  std::string programName_;  // for the messages on standard error
  ShortText programPath_;
  std::vector<ShortText> parameters_;
  size_t words_ = 0;
  std::map<FileHandle, std::string> openFiles_;
};
