#include "ProgramRun.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  const bool dos = run.build == Build::Dos;
  const std::string path = ProgramPath(dos ? "dosrun" : run.program);
  const std::string exe = dos ? DosProgramPath(run.program) : "";

  // Write the keys to a file first, so that standard input has an end.
  std::string keysFile = run.directory + "/.keys";
  WriteText(keysFile, run.keys);

  const pid_t child = fork();
  if (child == 0) {
    const int keys = open(keysFile.c_str(), O_RDONLY);
    dup2(keys, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(keys);
    close(out[0]);
    close(err[0]);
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
    alarm(120);  // a run that hangs must not hang the tests
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);

  Outcome outcome;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? outcome.output : outcome.errors).append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  unlink(keysFile.c_str());
  return outcome;
}

std::vector<std::string> Screen(const std::string& output) {
  std::vector<std::string> rows(1);
  size_t row = 0, column = 0;
  for (size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      ++row;
      if (rows.size() <= row) rows.resize(row + 1);
    } else if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      // The few ANSI controls a terminal console uses: clear, home, column.
      size_t j = i + 2;
      int number = 0;
      while (j < output.size() && output[j] >= '0' && output[j] <= '9')
        number = number * 10 + (output[j++] - '0');
      if (j < output.size()) {
        if (output[j] == 'J') rows.assign(1, ""), row = 0, column = 0;
        if (output[j] == 'H') row = 0, column = 0;
        if (output[j] == 'G') column = static_cast<size_t>(std::max(number, 1) - 1);
      }
      i = j;
    } else {
      std::string& line = rows[row];
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  for (auto& line : rows) line.erase(line.find_last_not_of(' ') + 1);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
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
