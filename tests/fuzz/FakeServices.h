// The console, keyboard and files of a run that happens inside the fuzzer's own
// process: the screen kept as text, keys given in advance, files in memory and a
// directory that holds whatever names the case puts in it.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/Services.h"

namespace fuzzing {

// A finding: the fuzzer reports the input that led here.
[[noreturn]] inline void Fault() { abort(); }

inline std::string Plain(const ShortText& text) {
  return std::string(text.CString(), text.Length());
}

class TextConsole final : public Console {
 public:
  void ClearScreen() override { shown += "<clear>"; }
  void WriteText(const ShortText& text) override { shown += Plain(text); }
  void WriteChar(uint8_t character) override { shown += static_cast<char>(character); }
  void WriteInt(int32_t value, uint8_t width) override {
    std::string digits = std::to_string(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
    shown += digits;
  }
  void LineEnd() override { shown += "\r\n"; }
  void CarriageReturn() override { shown += "\r"; }
  void GoToColumn(uint8_t) override {}
  std::string shown;
};

// No key is ever waiting, but ESC once the keyboard has been looked at
// `escapeAt` times (never when negative); a question is answered with `answer`.
class AnsweringKeyboard final : public Keyboard {
 public:
  bool KeyWaiting() override {
    ++polls_;
    return EscapeWaiting();
  }
  uint8_t ReadKey() override {
    if (!EscapeWaiting()) return answer;
    escapeTaken_ = true;
    return 27;
  }
  uint8_t answer = ' ';
  long escapeAt = -1;

 private:
  bool EscapeWaiting() const { return escapeAt >= 0 && !escapeTaken_ && polls_ >= escapeAt; }
  long polls_ = 0;
  bool escapeTaken_ = false;
};

// How the file service gives way at its chosen write.
enum class WriteFailure {
  Fails,     // nothing of it stored: the program stops with a run-time error
  Cut,       // a part of it stored (a disk that fills up): the program stops
  PowerCut,  // a part of it stored, and nothing after: the machine is gone
};

// The files of the directory in memory. A failure to create, write or close
// a file does not come back to the program: as on a real machine, the program
// stops there (through the stop handler, then `stop`, which must not return).
// The writes (block writes, rewinds, replaces) are numbered from 1; at `failAt`, the
// file service gives way as `failure` says, and every later write fails too.
class MemoryDos final : public DosServices {
 public:
  std::vector<std::string> parameters;
  std::set<std::string> entries;                      // names the directory holds
  std::map<std::string, std::vector<uint8_t>> files;  // files made by the run
  std::map<std::string, std::string> settings;        // the environment
  // Files another run has open as its image: opening one to write it is refused.
  std::set<std::string> heldElsewhere;
  int creates = 0;
  long failAt = 0;  // never when 0
  WriteFailure failure = WriteFailure::Fails;
  void (*stop)(int status) = nullptr;
  int stopStatus = -1;  // the run-time error the program stopped with
  long writes = 0;
  std::string writing;  // the file of the last write
  // A disk that stores a byte wrong: the byte at this position of this file
  // goes to the disk inverted, whatever was written there.
  std::string storesWrong;
  size_t storesWrongAt = 0;

  uint8_t ParamCount() override { return static_cast<uint8_t>(parameters.size()); }
  ShortText ParamStr(uint8_t index) override {
    if (index == 0) return "DISC.EXE";
    if (index > parameters.size()) return ShortText();
    const std::string& p = parameters[index - 1];
    return ShortText(reinterpret_cast<const uint8_t*>(p.data()), p.size());
  }
  FileHandle CreateFile(const ShortText& name) override {
    // The exclusive create of a taken name stops a real run with error 80;
    // the program is meant to have chosen a free name.
    if (Taken(name)) Fault();
    return Create(name);
  }
  FileHandle CreateNewFile(const ShortText& name) override {
    return Taken(name) ? FileHandle{-1} : Create(name);
  }
  void BlockWrite(FileHandle file, const uint8_t* bytes, uint16_t count) override {
    OpenEntry& open = Open(file);
    writing = open.name;
    // A cut keeps what the disk took of the block; a failure keeps none of it.
    uint16_t stored = count;
    const bool failing = Failing();
    if (failing) stored = (writes == failAt && failure != WriteFailure::Fails) ? count / 2 : 0;
    std::vector<uint8_t>& data = files[open.name];
    if (data.size() < open.position + stored) data.resize(open.position + stored);
    std::copy(bytes, bytes + stored, data.begin() + static_cast<std::ptrdiff_t>(open.position));
    if (open.name == storesWrong && storesWrongAt >= open.position &&
        storesWrongAt < open.position + stored)
      data[storesWrongAt] = static_cast<uint8_t>(~data[storesWrongAt]);
    open.position += stored;
    if (failing) GiveWay(101);
  }
  void CloseFile(FileHandle file) override {
    Open(file);
    open_.erase(file);
  }
  void RewindFile(FileHandle file) override {
    OpenEntry& open = Open(file);
    writing = open.name;
    const bool failing = Failing();
    // A cut has emptied the file before the machine gave way.
    if (!failing || (writes == failAt && failure != WriteFailure::Fails)) {
      files[open.name].clear();
      open.position = 0;
    }
    if (failing) GiveWay(29);
  }
  using DosServices::OpenFile;
  FileHandle OpenFile(const ShortText& name, bool forWriting, OpenTrouble& trouble) override {
    if (files.count(Plain(name)) == 0) {
      trouble = entries.count(Plain(name)) != 0 ? OpenTrouble::NotAFile : OpenTrouble::Missing;
      return -1;
    }
    if (forWriting && heldElsewhere.count(Plain(name)) != 0) {
      trouble = OpenTrouble::InUse;
      return -1;
    }
    ++creates;
    const FileHandle handle = static_cast<FileHandle>(5 + creates);
    open_[handle] = {Plain(name), 0};
    return handle;
  }
  uint16_t BlockRead(FileHandle file, uint8_t* bytes, uint16_t count) override {
    OpenEntry& open = Open(file);
    const std::vector<uint8_t>& data = files[open.name];
    uint16_t got = 0;
    while (got < count && open.position < data.size()) bytes[got++] = data[open.position++];
    return got;
  }
  void SeekFile(FileHandle file, uint32_t position) override { Open(file).position = position; }
  uint32_t FileSize(FileHandle file) override {
    return static_cast<uint32_t>(files[Open(file).name].size());
  }
  void CommitFile(FileHandle file) override { Open(file); }
  // One step, as a rename is on Linux: at a failure it has happened (a cut: the
  // machine gave way just after it) or not at all, never half.
  void ReplaceFile(const ShortText& from, const ShortText& to) override {
    const auto found = files.find(Plain(from));
    if (found == files.end()) Fault();  // the program renames only its own files
    writing = Plain(from);
    const bool failing = Failing();
    if (!failing || (writes == failAt && failure == WriteFailure::Cut)) {
      std::vector<uint8_t> data = std::move(found->second);
      files.erase(found);
      files[Plain(to)] = std::move(data);
    }
    if (failing) GiveWay(5);
  }
  bool DeleteFile(const ShortText& name) override { return files.erase(Plain(name)) != 0; }
  uint8_t FindFirst(const ShortText& path, uint8_t) override { return Taken(path) ? 0 : 2; }
  ShortText Setting(const ShortText& name) override {
    const auto found = settings.find(Plain(name));
    if (found == settings.end()) return ShortText();
    return ShortText(reinterpret_cast<const uint8_t*>(found->second.data()), found->second.size());
  }
  // The error channel, a line at a time (a long line comes in pieces first).
  void ReportLine(const ShortText& line) override {
    errors += Plain(line);
    errors += '\n';
  }
  void ShowOnErrors(const ShortText& text) override { errors += Plain(text); }
  std::string errors;
  bool ErrorsOnTerminal() override { return false; }
  bool OutputOnTerminal() override { return false; }

 private:
  bool Failing() {
    ++writes;
    return failAt > 0 && writes >= failAt;
  }
  [[noreturn]] void GiveWay(int status) {
    if (stop == nullptr) Fault();
    // A machine that has lost its power says nothing more.
    if (failure != WriteFailure::PowerCut) {
      stopStatus = status;
      CallStopHandler(status);
    }
    stop(status);
    Fault();  // `stop` returned
  }
  bool Taken(const ShortText& name) const {
    return entries.count(Plain(name)) != 0 || files.count(Plain(name)) != 0;
  }
  FileHandle Create(const ShortText& name) {
    ++creates;
    const FileHandle handle = static_cast<FileHandle>(5 + creates);
    files[Plain(name)];
    open_[handle] = {Plain(name), 0};
    return handle;
  }
  struct OpenEntry {
    std::string name;
    size_t position;
  };
  OpenEntry& Open(FileHandle file) {
    const auto found = open_.find(file);
    if (found == open_.end()) Fault();  // a handle that is not open
    return found->second;
  }
  std::map<FileHandle, OpenEntry> open_;
};

}  // namespace fuzzing
