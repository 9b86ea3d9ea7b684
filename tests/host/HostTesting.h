// What the tests of the host services stand on: pipes and pseudo-terminals in
// place of the user's terminal, scratch directories, and child processes for
// the ways out of the program.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "gtest/gtest.h"

namespace host_testing {

// Everything that can be read from `fd` until it stays quiet for `quietMs`.
inline std::string ReadAvailable(int fd, int quietMs = 20) {
  std::string bytes;
  char buffer[4096];
  pollfd ready{fd, POLLIN, 0};
  while (poll(&ready, 1, quietMs) > 0) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    bytes.append(buffer, static_cast<size_t>(count));
  }
  return bytes;
}

inline void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

struct Pipe {
  Pipe() { EXPECT_EQ(pipe(ends), 0); }
  ~Pipe() {
    CloseWriter();
    if (ends[0] >= 0) close(ends[0]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int Reader() const { return ends[0]; }
  int Writer() const { return ends[1]; }
  void CloseWriter() {
    if (ends[1] >= 0) close(ends[1]);
    ends[1] = -1;
  }
  int ends[2] = {-1, -1};
};

// A pseudo-terminal: the program's side (the slave, a terminal to isatty) and
// the user's side (the master), where keys are typed and the screen is read.
struct PseudoTerminal {
  PseudoTerminal() {
    user = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(user, 0);
    EXPECT_EQ(grantpt(user), 0);
    EXPECT_EQ(unlockpt(user), 0);
    program = open(ptsname(user), O_RDWR | O_NOCTTY);
    EXPECT_GE(program, 0);
  }
  ~PseudoTerminal() {
    close(program);
    close(user);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  termios Settings() const {
    termios settings{};
    tcgetattr(program, &settings);
    return settings;
  }
  int user = -1;
  int program = -1;
};

// A fresh directory, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hostXXXXXX").string();
    path_ = mkdtemp(pattern.data());
    std::filesystem::permissions(
        path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                   std::filesystem::perms::others_exec);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct Ending {
  int status = 0;  // as waitpid gives it
  std::string output;
  std::string errors;
  bool Exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
  bool Killed(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
};

// Runs `body` in a child process with its standard output and error caught;
// a body that returns ends the child with status 0.
inline Ending RunInChild(const std::function<void()>& body) {
  Pipe output;
  Pipe errors;
  std::fflush(nullptr);  // or the child would write out what this process had buffered
  const pid_t child = fork();
  if (child == 0) {
    dup2(output.Writer(), STDOUT_FILENO);
    dup2(errors.Writer(), STDERR_FILENO);
    body();
    _exit(0);
  }
  output.CloseWriter();
  errors.CloseWriter();
  Ending ending;
  waitpid(child, &ending.status, 0);
  ending.output = ReadAvailable(output.Reader(), 0);
  ending.errors = ReadAvailable(errors.Reader(), 0);
  return ending;
}

}  // namespace host_testing
