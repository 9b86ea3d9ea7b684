// The console, keyboard, timer and disk operating system of a Linux host: a
// terminal (or whatever standard input and output are) and POSIX files.
#pragma once

#include <stdint.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/Services.h"

// The console on a file descriptor. On a terminal it uses the ANSI controls for
// clearing the screen and moving to a column. Anything else (a pipe, a log file)
// gets no controls at all, so that it stays readable: a move to a column is made
// with spaces, or a carriage return and spaces when the column lies to the left.
// Every write reaches the descriptor at once.
class HostConsole final : public Console {
 public:
  explicit HostConsole(int fd = STDOUT_FILENO);  // a terminal when isatty(fd)
  HostConsole(int fd, bool terminal);

  void ClearScreen() override;
  void WriteText(const ShortText& text) override;
  void WriteChar(uint8_t character) override;
  void WriteInt(int32_t value, uint8_t width) override;
  void LineEnd() override;
  void CarriageReturn() override;
  void GoToColumn(uint8_t column) override;

  // Where the cursor is on its row, from 1.
  int Column() const { return column_; }
  // Starts a row of its own: a line end, unless nothing stands on the current row.
  void StartFreshRow();

 private:
  void Show(const uint8_t* bytes, size_t count);  // text: the cursor moves with it
  void Control(const std::string& sequence);      // a terminal control: no text
  void Send(const uint8_t* bytes, size_t count);

  int fd_;
  bool terminal_;
  int column_ = 1;
  bool rowUsed_ = false;
  std::vector<std::string> row_;  // what each column of the current row shows
};

// The keyboard on a file descriptor, polled.
//
// On a terminal the input is switched to single keys without echo for the
// keyboard's lifetime; Ctrl-C still raises SIGINT. The settings are put back by
// the destructor, by ExitProgram, and before SIGINT, SIGTERM, SIGHUP or SIGQUIT
// end the program. A key that sends an escape sequence (cursor and function
// keys: ESC [ ... or ESC O x) is one key of code 0, the DOS extended-key prefix,
// so that it never reads as ESC; a lone ESC is told from such a key by waiting
// briefly for the bytes that would follow it.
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
  void Delay(uint16_t milliseconds) override;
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

  FileHandle CreateFile(const ShortText& name) override;
  FileHandle CreateNewFile(const ShortText& name) override;
  void BlockWrite(FileHandle file, const uint8_t* bytes, uint16_t count) override;
  void CloseFile(FileHandle file) override;  // also flushes the file to the disk
  void RewindFile(FileHandle file) override;

  // An exact test: * and ? are characters of the name, not patterns. Every kind
  // of entry counts, whatever the attribute mask (the host has no DOS attributes).
  // 0 when an entry exists, 2 when it does not, 3 when a directory on the way is
  // missing or is no directory, 5 when the way is barred.
  uint8_t FindFirst(const ShortText& path, uint8_t attributes) override;

  ShortText Setting(const ShortText& name) override;  // the environment variable
  // To standard error, in one write and nothing allocated: fit for a signal handler.
  void ReportLine(const ShortText& line) override;

 private:
  FileHandle OpenNew(const ShortText& name, bool takenIsError);
  [[noreturn]] void Stop(uint8_t code, const char* operation, const std::string& explanation);
  std::string FileName(FileHandle file) const;

  HostConsole& console_;
  std::string programName_;  // for the messages on standard error
  ShortText programPath_;
  std::vector<ShortText> parameters_;
  std::map<FileHandle, std::string> openFiles_;
};
