#include "ProgramRun.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace programs {
namespace {

#ifndef DISCMILL_EXE_PATH
#define DISCMILL_EXE_PATH ""
#define DISCLOOM_EXE_PATH ""
#endif

std::string ProgramPath(const std::string& program) {
#ifdef DISCMILL_PATH
  if (program == "discmill") return DISCMILL_PATH;
  if (program == "discloom") return DISCLOOM_PATH;
#endif
  if (program == "dosrun") return DOSRUN_PATH;
  throw std::invalid_argument("no such program: " + program);
}

// Starts the program with `input` as its standard input and the write ends of
// `out` and `err` as its outputs; at a terminal, the terminal is its standard
// input and error.
pid_t Launch(const Invocation& run, int input, int out[2], int err[2], int terminal = -1) {
  const bool dos = run.build == Build::Dos;
  const std::string path = ProgramPath(dos ? "dosrun" : run.program);
  const std::string exe = dos ? DosProgramPath(run.program) : "";
  const pid_t child = fork();
  if (child == 0) {
    dup2(terminal >= 0 ? terminal : input, 0);
    dup2(out[1], 1);
    if (!run.outputFile.empty()) {
      const int file = open(run.outputFile.c_str(), O_WRONLY);
      if (file < 0) _exit(126);
      dup2(file, 1);
      close(file);
    }
    dup2(terminal >= 0 ? terminal : err[1], 2);
    close(input);
    close(out[0]);
    close(err[0]);
    if (terminal >= 0) close(terminal);
    if (chdir(run.directory.c_str()) != 0) _exit(126);
    if (run.fileSizeLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(run.fileSizeLimit), static_cast<rlim_t>(run.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C"};
    for (const auto& [name, value] : run.environment) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {dos ? "dosrun" : run.program};
    if (dos) {
      args.insert(args.end(), run.runnerOptions.begin(), run.runnerOptions.end());
      args.push_back(exe);
    }
    args.insert(args.end(), run.arguments.begin(), run.arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (const int fd : run.closedDescriptors) close(fd);
    alarm(run.timeLimit);  // a run that hangs must not hang the tests
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  return child;
}

// Reads what is there on the two outputs within the time, of the standard output
// no more than up to `outputLimit` bytes in all; false once both have ended.
bool Collect(int& out, int& err, Outcome& outcome, int milliseconds,
             size_t outputLimit = SIZE_MAX) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  if (out < 0 && err < 0) return false;
  const int ready = poll(fds, 2, milliseconds);
  if (ready < 0 && errno != EINTR) throw std::runtime_error("poll");
  for (int i = 0; i < 2 && ready > 0; ++i) {
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    char buffer[65536];
    const size_t room = i == 0 ? outputLimit - outcome.output.size() : sizeof buffer;
    const ssize_t n = read(fds[i].fd, buffer, room < sizeof buffer ? room : sizeof buffer);
    if (n > 0) {
      (i == 0 ? outcome.output : outcome.errors).append(buffer, static_cast<size_t>(n));
    } else {
      close(fds[i].fd);
      (i == 0 ? out : err) = -1;
    }
  }
  return out >= 0 || err >= 0;
}

// The program's standard output: a pipe, or a pseudo-terminal that passes the
// bytes as they are (no CR added to a line feed). out[0] is the test's end.
void OpenOutput(bool onTerminal, int out[2]) {
  if (!onTerminal) {
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    return;
  }
  out[0] = posix_openpt(O_RDWR | O_NOCTTY);
  if (out[0] < 0 || grantpt(out[0]) != 0 || unlockpt(out[0]) != 0) {
    throw std::runtime_error("pseudo-terminal");
  }
  out[1] = open(ptsname(out[0]), O_RDWR | O_NOCTTY);
  if (out[1] < 0) throw std::runtime_error("pseudo-terminal");
  termios raw{};
  tcgetattr(out[1], &raw);
  cfmakeraw(&raw);
  tcsetattr(out[1], TCSANOW, &raw);
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

int ExitStatus(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

bool DosBuildAvailable() {
  const std::string mill = DISCMILL_EXE_PATH, loom = DISCLOOM_EXE_PATH;
  return !mill.empty() && !loom.empty() && access(mill.c_str(), R_OK) == 0 &&
         access(loom.c_str(), R_OK) == 0;
}

std::string DosProgramPath(const std::string& program) {
  if (program == "discmill") return DISCMILL_EXE_PATH;
  if (program == "discloom") return DISCLOOM_EXE_PATH;
  throw std::invalid_argument("no DOS build of " + program);
}

Outcome Execute(const Invocation& run) {
  int out[2], err[2];
  OpenOutput(run.outputOnTerminal, out);
  if (pipe(err) != 0) throw std::runtime_error("pipe");
  // A small pipe, so that a program whose output is no longer read soon waits.
  if (run.stopReadingAt > 0) fcntl(out[1], F_SETPIPE_SZ, 4096);

  // The user's side of the terminal is read as the program goes, so that a
  // program that writes much there never waits on it.
  int terminalUser = -1, terminal = -1;
  termios before{};
  if (run.atTerminal) {
    terminalUser = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminalUser < 0 || grantpt(terminalUser) != 0 || unlockpt(terminalUser) != 0) {
      throw std::runtime_error("pseudo-terminal");
    }
    fcntl(terminalUser, F_SETFD, FD_CLOEXEC);
    terminal = open(ptsname(terminalUser), O_RDWR | O_NOCTTY);
    if (terminal < 0) throw std::runtime_error("pseudo-terminal");
    tcgetattr(terminal, &before);
  }

  // Write the keys to a file first, so that standard input has an end.
  std::string keysFile = run.directory + "/.keys";
  WriteText(keysFile, run.keys);
  const int keys = open(keysFile.c_str(), O_RDONLY);
  const pid_t child = Launch(run, keys, out, err, terminal);
  close(keys);

  Outcome outcome;
  int output = out[0], errors = err[0];
  int unread = -1;  // the output that is no longer read, kept open until the end
  const size_t limit = run.stopReadingAt > 0 ? run.stopReadingAt : SIZE_MAX;
  const auto readTerminal = [&] {
    if (terminalUser < 0) return;
    char buffer[4096];
    ssize_t n;
    while ((n = read(terminalUser, buffer, sizeof buffer)) > 0) {
      outcome.terminal.append(buffer, static_cast<size_t>(n));
    }
  };
  if (run.atTerminal) fcntl(terminalUser, F_SETFL, O_NONBLOCK);
  while (Collect(output, errors, outcome, run.atTerminal ? 20 : -1, limit)) {
    readTerminal();
    if (output < 0 || outcome.output.size() < limit) continue;
    if (run.closeOutput) {
      close(output);
    } else {
      unread = output;
      usleep(100000);  // the pipe fills and the program waits on it
      kill(child, run.signal);
    }
    output = -1;
  }
  outcome.exitStatus = ExitStatus(child);
  readTerminal();
  if (unread >= 0) close(unread);
  if (run.atTerminal) {
    termios after{};
    tcgetattr(terminal, &after);
    outcome.terminalRestored = SameSettings(before, after);
    close(terminal);
    close(terminalUser);
  }
  unlink(keysFile.c_str());
  return outcome;
}

RunningProgram::RunningProgram(const Invocation& run) {
  int in[2], out[2], err[2];
  OpenOutput(run.outputOnTerminal, out);
  if (pipe(in) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  // The test's ends stay out of the program, so that closing them is seen there.
  fcntl(in[1], F_SETFD, FD_CLOEXEC);
  fcntl(out[0], F_SETFD, FD_CLOEXEC);
  fcntl(err[0], F_SETFD, FD_CLOEXEC);
  child_ = Launch(run, in[0], out, err);
  close(in[0]);
  input_ = in[1];
  output_ = out[0];
  errors_ = err[0];
}

RunningProgram::~RunningProgram() {
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  for (const int fd : {input_, output_, errors_}) {
    if (fd >= 0) close(fd);
  }
}

bool RunningProgram::ReadSome(int milliseconds) {
  return Collect(output_, errors_, outcome_, milliseconds);
}

bool RunningProgram::WaitForOutput(const std::string& text) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (outcome_.output.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > limit || !ReadSome(100)) return false;
  }
  return true;
}

void RunningProgram::Type(const std::string& keys) {
  if (write(input_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("cannot type into the program");
  }
}

void RunningProgram::Signal(int number) { kill(child_, number); }

Outcome RunningProgram::Finish() {
  close(input_);
  input_ = -1;
  while (ReadSome(-1)) {
  }
  outcome_.exitStatus = ExitStatus(child_);
  child_ = -1;
  return outcome_;
}

namespace {

// The bytes a UTF-8 sequence that begins with `lead` has in all.
size_t Utf8Length(unsigned char lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

}  // namespace

std::vector<std::string> Screen(const std::string& output) {
  // A row is its cells; a cell holds one character, a UTF-8 sequence whole.
  std::vector<std::vector<std::string>> rows(1);
  size_t row = 0, column = 0;
  for (size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      // A terminal's line feed keeps the column, but the programs end every
      // line on a terminal with CR LF; a log's rows end in a line feed alone.
      ++row;
      column = 0;
      if (rows.size() <= row) rows.resize(row + 1);
    } else if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      // The few ANSI controls a terminal console uses: clear, home, column.
      size_t j = i + 2;
      int number = 0;
      while (j < output.size() && output[j] >= '0' && output[j] <= '9')
        number = number * 10 + (output[j++] - '0');
      if (j < output.size()) {
        if (output[j] == 'J') rows.assign(1, {}), row = 0, column = 0;
        if (output[j] == 'H') row = 0, column = 0;
        if (output[j] == 'G') column = static_cast<size_t>(std::max(number, 1) - 1);
      }
      i = j;
    } else {
      std::vector<std::string>& line = rows[row];
      const unsigned char byte = static_cast<unsigned char>(c);
      if (byte >= 0x80 && byte < 0xC0 && column > 0 && !line[column - 1].empty() &&
          line[column - 1].size() < Utf8Length(static_cast<unsigned char>(line[column - 1][0]))) {
        line[column - 1] += c;  // the rest of a sequence
        continue;
      }
      if (line.size() <= column) line.resize(column + 1, " ");
      line[column++] = std::string(1, c);
    }
  }
  std::vector<std::string> screen;
  for (const auto& cells : rows) {
    std::string line;
    for (const std::string& cell : cells) line += cell;
    line.erase(line.find_last_not_of(' ') + 1);
    screen.push_back(line);
  }
  while (!screen.empty() && screen.back().empty()) screen.pop_back();
  return screen;
}

TempDir::TempDir() {
  char pattern[] = "/tmp/disc-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  return bytes;
}

void WriteText(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

}  // namespace programs
