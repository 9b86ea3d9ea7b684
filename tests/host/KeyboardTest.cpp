// The keyboard: single keys from a terminal, with cursor and function keys told
// from ESC; the bytes of a pipe for questions alone; and a terminal put back on
// every way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "HostTesting.h"
#include "platform/Startup.h"
#include "platform/host/HostServices.h"

namespace {

using host_testing::Pipe;
using host_testing::PseudoTerminal;
using host_testing::RunInChild;
using host_testing::WriteAll;

using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(PipedKeys, AreTheBytesAsTheyArrive) {
  Pipe pipe;
  HostKeyboard keyboard(pipe.Reader());
  WriteAll(pipe.Writer(), "y\x1b[A\r");
  for (const int key : {int{'y'}, 27, int{'['}, int{'A'}, int{'\r'}})
    EXPECT_EQ(keyboard.ReadKey(), key);
}

// Bytes piped in are for a question, never keys pressed while a disk is read.
TEST(PipedKeys, AreNeverWaitingButAKeyReadTakesThem) {
  Pipe pipe;
  HostKeyboard keyboard(pipe.Reader());
  WriteAll(pipe.Writer(), "ab");
  EXPECT_FALSE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.ReadKey(), 'a');
  EXPECT_FALSE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.ReadKey(), 'b');
}

TEST(PipedKeys, NoKeyWaitingIsToldAtOnce) {
  Pipe pipe;
  HostKeyboard keyboard(pipe.Reader());
  const auto start = Clock::now();
  EXPECT_FALSE(keyboard.KeyWaiting());
  EXPECT_LT(MillisecondsSince(start), 20);
}

TEST(PipedKeys, ReadingWaitsForTheNextKey) {
  Pipe pipe;
  HostKeyboard keyboard(pipe.Reader());
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    WriteAll(pipe.Writer(), "k");
  });
  const auto start = Clock::now();
  EXPECT_EQ(keyboard.ReadKey(), 'k');
  EXPECT_GE(MillisecondsSince(start), 50);
  typist.join();
}

// A question that nobody is there to answer is cancelled.
TEST(PipedKeys, AtTheEndOfTheInputNoKeyWaitsAndReadingGivesEsc) {
  Pipe pipe;
  HostKeyboard keyboard(pipe.Reader());
  WriteAll(pipe.Writer(), "n");
  pipe.CloseWriter();
  EXPECT_EQ(keyboard.ReadKey(), 'n');
  EXPECT_FALSE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.ReadKey(), 27);
  EXPECT_EQ(keyboard.ReadKey(), 27);
  EXPECT_FALSE(keyboard.KeyWaiting());
}

TEST(TerminalKeys, ComeOneByOneUnechoedWhileCtrlCStillInterrupts) {
  PseudoTerminal terminal;
  const termios before = terminal.Settings();
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    HostKeyboard keyboard(terminal.program);
    const termios during = terminal.Settings();
    EXPECT_FALSE(during.c_lflag & ICANON);
    EXPECT_FALSE(during.c_lflag & ECHO);
    EXPECT_TRUE(during.c_lflag & ISIG);
    EXPECT_FALSE(during.c_iflag & IXON);
    WriteAll(terminal.user, "q");  // no line end needed
    EXPECT_EQ(keyboard.ReadKey(), 'q');
    // Ctrl-S and Ctrl-Q are keys, not flow control that would stop the output.
    WriteAll(terminal.user, "\x13\x11");
    EXPECT_EQ(keyboard.ReadKey(), 0x13);
    EXPECT_EQ(keyboard.ReadKey(), 0x11);
  }
  const termios after = terminal.Settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

// Cursor and function keys send escape sequences; each is one key of code 0,
// the DOS extended-key prefix, and none of its bytes is left to read as a key.
TEST(TerminalKeys, AnEscapeSequenceIsOneExtendedKeyNotEsc) {
  const struct {
    const char* name;
    std::string bytes;
    uint8_t key;
  } cases[] = {
      {"ESC alone", "\x1b", 27},
      {"cursor up", "\x1b[A", 0},
      {"cursor up, application mode", "\x1bOA", 0},
      {"F1", "\x1bOP", 0},
      {"F5", "\x1b[15~", 0},
      {"ctrl+right", "\x1b[1;5C", 0},
      {"F1 on the Linux console", "\x1b[[A", 0},
      {"alt+x", "\x1bx", 0},
      {"alt+cursor up", "\x1b\x1b[A", 0},
      {"a plain key", "s", 's'},
  };
  PseudoTerminal terminal;
  HostKeyboard keyboard(terminal.program);
  for (const auto& c : cases) {
    WriteAll(terminal.user, c.bytes);
    EXPECT_EQ(keyboard.ReadKey(), c.key) << c.name;
    WriteAll(terminal.user, "z");
    EXPECT_EQ(keyboard.ReadKey(), 'z') << "after " << c.name;
  }
}

TEST(TerminalKeys, AWaitingEscapeSequenceIsStillOneKey) {
  PseudoTerminal terminal;
  HostKeyboard keyboard(terminal.program);
  WriteAll(terminal.user, "\x1b[B\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.ReadKey(), 0);
  EXPECT_TRUE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.ReadKey(), 27);
  EXPECT_FALSE(keyboard.KeyWaiting());
}

bool SettingsMatch(const termios& a, const termios& b) {
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
         a.c_cc[VTIME] == b.c_cc[VTIME];
}

#ifdef __SANITIZE_ADDRESS__
constexpr bool SanitizerReportsCrashes = true;  // and ends with its own exit status
#else
constexpr bool SanitizerReportsCrashes = false;
#endif

// A shell left without echo is unusable: the settings come back however the
// program ends, and a signal still ends it as that signal.
TEST(TerminalKeys, TheTerminalIsPutBackOnEveryWayOut) {
  const struct {
    const char* way;
    std::function<void()> end;
    int exitStatus;  // or the signal, when negative
  } ways[] = {
      {"ExitProgram", [] { ExitProgram(7); }, 7},
      {"SIGINT (Ctrl-C)", [] { raise(SIGINT); }, -SIGINT},
      {"SIGTERM", [] { kill(getpid(), SIGTERM); }, -SIGTERM},
      {"SIGHUP", [] { raise(SIGHUP); }, -SIGHUP},
      // A crash of the program itself.
      {"SIGSEGV", [] { raise(SIGSEGV); }, -SIGSEGV},
      {"SIGABRT (abort)", [] { abort(); }, -SIGABRT},
      {"SIGBUS", [] { raise(SIGBUS); }, -SIGBUS},
      {"SIGFPE", [] { raise(SIGFPE); }, -SIGFPE},
  };
  for (const auto& w : ways) {
    PseudoTerminal terminal;
    const termios before = terminal.Settings();
    const auto ending = RunInChild([&] {
      HostKeyboard keyboard(terminal.program);  // left standing: no destructor runs
      w.end();
      pause();
    });
    if (w.exitStatus >= 0) {
      EXPECT_TRUE(ending.Exited(w.exitStatus)) << w.way;
    } else if (SanitizerReportsCrashes && -w.exitStatus != SIGINT && -w.exitStatus != SIGTERM &&
               -w.exitStatus != SIGHUP) {
      // The sanitizer's own report of the crash follows the terminal's settings.
    } else {
      EXPECT_TRUE(ending.Killed(-w.exitStatus)) << w.way;
    }
    EXPECT_TRUE(SettingsMatch(terminal.Settings(), before)) << w.way;
  }
}

TEST(Timer, SleepsAtLeastTheDelay) {
  HostTimer timer;
  const auto start = Clock::now();
  timer.Delay(30);
  EXPECT_GE(MillisecondsSince(start), 30);
}

}  // namespace
