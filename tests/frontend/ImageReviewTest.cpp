// The image read back after the run: a file service that gives back other
// bytes than it was given (a failing disk, a faulty cache or driver) is a
// write fault, told loudly, and the image is never called good.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "NoDos.h"
#include "base/Services.h"
#include "frontend/ImageReview.h"
#include "frontend/SectorMap.h"
#include "profiles/DiskProfile.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

// Files in memory, whose reads can be made to go wrong.
class FaultyFiles final : public NoDos {
 public:
  std::map<std::string, std::vector<uint8_t>> files;
  long flipOnRead = -1;  // the byte of the image that reads back wrong
  long lostTail = 0;     // bytes of the image's end that never reach the disk
  bool opensAgain = true;

  FileHandle CreateFile(const ShortText& name) override { return Create(name); }
  FileHandle CreateNewFile(const ShortText& name) override {
    return files.count(name.CString()) != 0 ? FileHandle{-1} : Create(name);
  }
  void BlockWrite(FileHandle file, const uint8_t* bytes, uint16_t count) override {
    Open& open = open_.at(file);
    std::vector<uint8_t>& data = files[open.name];
    data.resize(std::max(data.size(), open.position + count));
    std::copy(bytes, bytes + count, data.begin() + static_cast<long>(open.position));
    open.position += count;
  }
  void CloseFile(FileHandle file) override { open_.erase(file); }
  void RewindFile(FileHandle file) override {
    files[open_.at(file).name].clear();
    open_.at(file).position = 0;
  }
  using DosServices::OpenFile;
  FileHandle OpenFile(const ShortText& name, bool, OpenTrouble&) override {
    if (files.count(name.CString()) == 0) return -1;
    if (!opensAgain && std::string(name.CString()).find(".trd") != std::string::npos) return -1;
    open_[++handles_] = {name.CString(), 0};
    return handles_;
  }
  uint16_t BlockRead(FileHandle file, uint8_t* bytes, uint16_t count) override {
    Open& open = open_.at(file);
    std::vector<uint8_t> data = files[open.name];
    const bool image = open.name.find(".trd") != std::string::npos;
    if (image) {
      data.resize(data.size() - static_cast<size_t>(lostTail));
      if (flipOnRead >= 0) data[static_cast<size_t>(flipOnRead)] ^= 0x10;
    }
    uint16_t got = 0;
    while (got < count && open.position < data.size()) bytes[got++] = data[open.position++];
    return got;
  }
  void SeekFile(FileHandle file, uint32_t position) override { open_.at(file).position = position; }
  uint32_t FileSize(FileHandle file) override {
    return static_cast<uint32_t>(files[open_.at(file).name].size());
  }
  void ReplaceFile(const ShortText& from, const ShortText& to) override {
    files[to.CString()] = files[from.CString()];
    files.erase(from.CString());
  }
  bool DeleteFile(const ShortText& name) override { return files.erase(name.CString()) != 0; }
  uint8_t FindFirst(const ShortText& name, uint8_t) override {
    return files.count(name.CString()) != 0 ? 0 : 2;
  }

 private:
  struct Open {
    std::string name;
    size_t position;
  };
  FileHandle Create(const ShortText& name) {
    files[name.CString()].clear();
    open_[++handles_] = {name.CString(), 0};
    return handles_;
  }
  std::map<FileHandle, Open> open_;
  FileHandle handles_ = 4;
};

std::vector<std::string> told;
void Tell(const ShortText& line) { told.emplace_back(line.CString()); }

// Two cylinders of a TR-DOS disk that read clean, written and recorded as a
// run writes them, then reviewed.
void RunOnto(FaultyFiles& dos) {
  Platform platform;
  platform.dos = &dos;
  BindPlatform(platform);
  ImagingOptions options{};
  options.LastTrack = 1;
  options.MaxTries = 5;
  const FileHandle image = dos.CreateFile("REVIEW.trd");
  RunState run{};
  run.sideOneHeadZero = true;
  BeginSectorMap(run, options, TrDosProfile, 2, "REVIEW", "REVIEW.trd",
                 dos.CreateFile("REVIEW.map"));
  BeginImageSums(run);
  uint8_t side[4096];
  for (uint8_t cylinder = 0; cylinder < 2; ++cylinder) {
    for (uint8_t head = 0; head < 2; ++head) {
      for (int i = 0; i < 4096; ++i) side[i] = static_cast<uint8_t>(i * 13 + cylinder + head);
      dos.BlockWrite(image, side, sizeof side);
      ImageBytesWritten(side, sizeof side);
      for (uint8_t slot = 0; slot < 16; ++slot)
        RecordSector(run, cylinder, head, slot, {0, 1, false, 0, 0});
    }
    RecordCylinderDone(run, cylinder);
  }
  dos.CloseFile(image);
  ReviewImage(run, "REVIEW.trd");
  EndSectorMap(run);
  told.clear();
  TellReview(run, Tell);
}

std::string MapOf(FaultyFiles& dos) {
  const std::vector<uint8_t>& map = dos.files["REVIEW.map"];
  return std::string(map.begin(), map.end());
}

TEST(ImageReadBack, EqualToWhatWasWrittenGivesTheChecksums) {
  FaultyFiles dos;
  RunOnto(dos);
  EXPECT_FALSE(ImageWriteFault());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_THAT(told[0], testing::MatchesRegex("REVIEW.trd: CRC-32 [0-9a-f]{8}, SHA-1 [0-9a-f]{40}"));
  EXPECT_THAT(MapOf(dos), HasSubstr("\n# Image read back: " + told[0].substr(12) + "\n"));
}

TEST(ImageReadBack, ThatDiffersFromWhatWasWrittenIsAWriteFault) {
  struct Case {
    const char* name;
    long flip;
    long lost;
    bool opens;
    std::vector<std::string> lines;  // the first of what is told
  };
  const Case cases[] = {
      {"one byte reads back wrong",
       9000,
       0,
       true,
       {"WRITE FAULT: REVIEW.trd as read back from the disk is not what was written to it: do "
        "not trust it"}},
      {"the last sector never reached the disk",
       -1,
       256,
       true,
       {"WRITE FAULT: REVIEW.trd as read back from the disk is not what was written to it: do "
        "not trust it"}},
      {"the image cannot be opened again",
       -1,
       0,
       false,
       {"WRITE FAULT: REVIEW.trd could not be opened again to read it back: do not trust it"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyFiles dos;
    dos.flipOnRead = c.flip;
    dos.lostTail = c.lost;
    dos.opensAgain = c.opens;
    RunOnto(dos);
    EXPECT_TRUE(ImageWriteFault());
    ASSERT_GE(told.size(), 1u);
    EXPECT_EQ(told[0], c.lines[0]);
    EXPECT_THAT(MapOf(dos), HasSubstr("\n# WRITE FAULT: the image "));
    if (c.opens) {
      // Both sets of checksums, and they differ.
      ASSERT_EQ(told.size(), 3u);
      EXPECT_EQ(told[1].substr(0, 13), "  written:   ");
      EXPECT_EQ(told[2].substr(0, 13), "  read back: ");
      EXPECT_NE(told[1].substr(13), told[2].substr(13));
    }
  }
  EXPECT_EQ(WriteFaultStatus, 9);
}

}  // namespace
