// A DOS of nothing: no parameters, no settings, no entries, and no file can be
// created or opened. Test fakes derive from it and play only the services
// their test is about.
#pragma once

#include <stdint.h>

#include "base/Services.h"

class NoDos : public DosServices {
 public:
  virtual ~NoDos() = default;
  uint8_t ParamCount() override { return 0; }
  ShortText ParamStr(uint8_t) override { return ShortText(); }
  FileHandle CreateFile(const ShortText&) override { return -1; }
  FileHandle CreateNewFile(const ShortText&) override { return -1; }
  void BlockWrite(FileHandle, const uint8_t*, uint16_t) override {}
  void CloseFile(FileHandle) override {}
  void RewindFile(FileHandle) override {}
  using DosServices::OpenFile;
  FileHandle OpenFile(const ShortText&, bool, OpenTrouble& trouble) override {
    trouble = OpenTrouble::Missing;
    return -1;
  }
  uint16_t BlockRead(FileHandle, uint8_t*, uint16_t) override { return 0; }
  void SeekFile(FileHandle, uint32_t) override {}
  uint32_t FileSize(FileHandle) override { return 0; }
  void CommitFile(FileHandle) override {}
  void ReplaceFile(const ShortText&, const ShortText&) override {}
  bool DeleteFile(const ShortText&) override { return false; }
  uint8_t FindFirst(const ShortText&, uint8_t) override { return 2; }  // file not found
  ShortText Setting(const ShortText&) override { return ShortText(); }
  void ReportLine(const ShortText&) override {}
  void ShowOnErrors(const ShortText&) override {}
  bool ErrorsOnTerminal() override { return false; }
  bool OutputOnTerminal() override { return false; }
};
