// Reading back a map these programs wrote beside an image, for a pass that reads
// again what it lists as missing. The file is taken as untrusted: any bytes give
// either a map that is whole and ours, or a reason to refuse it.
#pragma once

#include <stdint.h>

#include "platform/Services.h"
#include "profiles/DiskProfile.h"
#include "textutil/ShortText.h"

namespace sector_map {

// What a map tells beyond its blocks, whose statuses go into the record's
// sector statuses.
struct MapFacts {
  uint8_t firstTrack;
  uint8_t lastTrack;
  uint8_t pass;  // the passes made so far (ddrescue's current_pass)
  uint8_t labelLength;
  uint8_t label[16];  // as the map shows it: a control code as "."
};

// The lines of a file, one at a time; a line longer than a short text is cut
// and `cut` says so. Reads in small pieces, so that no whole file is held.
class FileLines {
 public:
  explicit FileLines(FileHandle file) : file_(file) {}
  bool Next(ShortText& line, bool& cut);

 private:
  FileHandle file_;
  uint8_t chunk_[128];
  uint16_t at_ = 0;
  uint16_t have_ = 0;
};

// The map's text fed a line at a time.
class MapParser {
 public:
  MapParser(const DiskProfile& profile, const ShortText& imageName);
  void Line(const ShortText& line, bool cut);
  bool Failed() const { return why_ != nullptr; }
  // After the last line: whether the map is whole and ours, and one that
  // claims no sector the image of `imageSize` bytes cannot hold; else `why`.
  bool Finish(uint32_t imageSize, MapFacts& facts, ShortText& why);

 private:
  bool Comment(const ShortText& line);
  bool StatusLine(const ShortText& line);
  bool BlockLine(const ShortText& line);

  const DiskProfile& profile_;
  ShortText imageName_;
  uint16_t lines_ = 0;
  bool titled_ = false;
  bool ours_ = false;
  bool geometry_ = false;
  bool labelled_ = false;
  bool statusSeen_ = false;
  uint32_t next_ = 0;   // where the next block must start
  uint32_t clean_ = 0;  // the end of the last block of "+"
  MapFacts facts_{};
  const char* why_ = nullptr;
};

// The map file read whole into the record; false with a reason for a map that
// is missing, not ours, or not a map of that image.
bool ReadMapFile(const ShortText& mapName, const ShortText& imageName, const DiskProfile& profile,
                 uint32_t imageSize, MapFacts& facts, ShortText& why);

}  // namespace sector_map
