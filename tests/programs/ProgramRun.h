// Running one of the programs as a user would, on the emulated drive, and
// reading back what the screen shows.
#pragma once

#include <stdint.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace programs {

// The two builds of the programs: the Linux programs, and the DOS programs run
// by dosrun on the same emulated PC.
enum class Build { Linux, Dos };
// As GoogleTest shows the parameter of a failing test.
inline void PrintTo(Build build, std::ostream* out) {
  *out << (build == Build::Linux ? "Linux" : "Dos");
}
// For the names of tests that run on both.
template <typename Info>
std::string BuildName(const Info& info) {
  return info.param == Build::Linux ? "Linux" : "Dos";
}

struct Invocation {
  std::string program;  // "discmill", "discloom", or "dosrun" itself
  Build build = Build::Linux;
  std::vector<std::string> runnerOptions;  // dosrun's own, before the program
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> environment;  // on top of a clean one
  std::string keys;                                              // standard input
  std::string directory;                                         // where it runs
  long fileSizeLimit = -1;  // bytes; imitates a disk that fills up
  // Standard descriptors the program starts without, as after ">&-".
  std::vector<int> closedDescriptors;
  // Standard input and error on a pseudo-terminal in place of the keys, as when
  // the user runs the program at a terminal and its output goes into a pipe.
  bool atTerminal = false;
  // Standard output on a pseudo-terminal (passing every byte as it is) in place
  // of a pipe: the program then writes for a screen, not for a log.
  bool outputOnTerminal = false;
  // Once this many bytes of output are read (0: never), the output is read no
  // further, so that the program soon waits on a full pipe; then `signal` is
  // sent to it, or with `closeOutput` the pipe is closed, as "| head -c N" does.
  size_t stopReadingAt = 0;
  int signal = 0;
  bool closeOutput = false;
  // Standard output on this file (opened for writing, as "> /dev/full" does)
  // in place of a pipe; the output then stays empty.
  std::string outputFile;
  unsigned timeLimit = 120;  // seconds; a run that hangs must not hang the tests
};

struct Outcome {
  int exitStatus = -1;
  std::string output;  // everything written to standard output
  std::string errors;  // standard error
  // At a terminal: the terminal's settings afterwards are those it had before.
  bool terminalRestored = true;
  std::string terminal;  // what the program wrote to the terminal (standard error there)
};

Outcome Execute(const Invocation& run);

// Whether the DOS programs were built (not with the sanitizers, nor without a
// compiler for 16-bit x86).
bool DosBuildAvailable();
// The DOS program of a build's name ("discmill": DISCMILL.EXE).
std::string DosProgramPath(const std::string& program);

// A program left running, its standard input a pipe that stays open until
// Finish: for what happens while it runs (keys typed at a moment, a signal, a
// second run beside it). The keys of the invocation are not used.
class RunningProgram {
 public:
  explicit RunningProgram(const Invocation& run);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Waits until the output holds the text: false when the program ends first.
  bool WaitForOutput(const std::string& text);
  void Type(const std::string& keys);
  void Signal(int number);
  // Closes standard input and waits for the end.
  Outcome Finish();

 private:
  bool ReadSome(int milliseconds);  // false once both outputs have ended

  int child_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  Outcome outcome_;
};

// The rows of the screen after the output has been shown on a terminal that
// keeps every row (carriage returns overwrite, line feeds start the next row),
// with trailing spaces cut. A log's output gives its rows as they are.
std::vector<std::string> Screen(const std::string& output);

// A fresh, empty directory for one test, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> Files() const;  // names, sorted

 private:
  std::string path_;
};

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteText(const std::string& path, const std::string& text);

}  // namespace programs
