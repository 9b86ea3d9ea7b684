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

#include "platform/Services.h"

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

// No key is ever waiting; a question is answered with `answer`.
class AnsweringKeyboard final : public Keyboard {
 public:
  bool KeyWaiting() override { return false; }
  uint8_t ReadKey() override { return answer; }
  uint8_t answer = ' ';
};

class MemoryDos final : public DosServices {
 public:
  std::vector<std::string> parameters;
  std::set<std::string> entries;                      // names the directory holds
  std::map<std::string, std::vector<uint8_t>> files;  // files made by the run
  int creates = 0;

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
    std::vector<uint8_t>& data = files[open.name];
    if (data.size() < open.position + count) data.resize(open.position + count);
    std::copy(bytes, bytes + count, data.begin() + static_cast<std::ptrdiff_t>(open.position));
    open.position += count;
  }
  void CloseFile(FileHandle file) override {
    Open(file);
    open_.erase(file);
  }
  void RewindFile(FileHandle file) override {
    OpenEntry& open = Open(file);
    files[open.name].clear();
    open.position = 0;
  }
  FileHandle OpenFile(const ShortText& name, bool) override {
    if (files.count(Plain(name)) == 0) return -1;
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
  void ReplaceFile(const ShortText& from, const ShortText& to) override {
    const auto found = files.find(Plain(from));
    if (found == files.end()) Fault();  // the program renames only its own files
    std::vector<uint8_t> data = std::move(found->second);
    files.erase(found);
    files[Plain(to)] = std::move(data);
  }
  bool DeleteFile(const ShortText& name) override { return files.erase(Plain(name)) != 0; }
  uint8_t FindFirst(const ShortText& path, uint8_t) override { return Taken(path) ? 0 : 2; }
  ShortText Setting(const ShortText&) override { return ShortText(); }
  void ReportLine(const ShortText&) override {}

 private:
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
