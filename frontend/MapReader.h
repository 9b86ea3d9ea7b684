// Reading back a map these programs wrote beside an image, for a pass that reads
// again what it lists as missing. The file is taken as untrusted: any bytes give
// either a map that is whole and ours, or a reason to refuse it.
#pragma once

#include <stdint.h>

#include "base/Services.h"
#include "base/ShortText.h"
#include "frontend/SectorRecord.h"
#include "profiles/DiskProfile.h"
#include "textutil/Checksums.h"

namespace sector_map {

// The most passes a map counts: ddrescue keeps current_pass in an int.
constexpr uint32_t MostPasses = 0x7FFFFFFF;

// What a map tells beyond its blocks, whose statuses go into sector statuses
// (SectorStatuses): "-" goes in as saved with a CRC error for the sectors the
// map says hold such data, as lost for the others.
struct MapFacts {
  uint8_t firstTrack;
  uint8_t lastTrack;
  uint32_t pass;  // the passes made so far (ddrescue's current_pass)
  // GNU ddrescue wrote the map (merging two images): it has the blocks and
  // the pass alone, no label, no checksums, and no word of saved data.
  bool byDdrescue;
  bool labelKnown;  // the run that made the image read the label
  uint8_t labelLength;
  uint8_t label[16];  // as the map shows it: a control code as "."
  // The image's checksums as the map last recorded them, once a run or pass
  // ended; a map written while one went on has none that still hold.
  bool checksummed;
  ImageDigest digest;
  // The last run or pass found its image, read back, not to be what it wrote
  // (WRITE FAULT): the image may not hold the bytes of the map's "+".
  bool writeFault;
};

// The map's text fed a line at a time; its blocks' statuses go into `statuses`.
class MapParser {
 public:
  MapParser(const DiskProfile& profile, const ShortText& imageName, SectorStatuses& statuses);
  void Line(const ShortText& line, bool cut);
  bool Failed() const { return why_ != nullptr; }
  // After the last line: whether the map is whole and ours, and one that
  // claims no sector the image of `imageSize` bytes cannot hold; else `why`.
  bool Finish(uint32_t imageSize, MapFacts& facts, ShortText& why);

 private:
  bool Comment(const ShortText& line);
  bool DdrescueComment(const ShortText& line);
  void SavedBlocks(const ShortText& line, int at);
  void ListedSector(const ShortText& line);
  void Checksums(const ShortText& line, int at);
  bool StatusLine(const ShortText& line);
  bool BlockLine(const ShortText& line);

  const DiskProfile& profile_;
  SectorStatuses& statuses_;
  ShortText imageName_;
  uint16_t lines_ = 0;
  bool titled_ = false;
  bool ours_ = false;
  bool geometry_ = false;
  bool labelled_ = false;
  bool statusSeen_ = false;
  bool named_ = false;       // a map of ddrescue's names the image in its command line
  bool writeFault_ = false;  // the checksums that follow are those of a write fault
  bool inProgress_ = false;  // written while a run or pass went on
  uint32_t next_ = 0;        // where the next block must start
  uint32_t clean_ = 0;       // the end of the last block of "+"
  MapFacts facts_{};
  const char* why_ = nullptr;
};

// Whether an image's checksums are those a map recorded (their CRC-32 and SHA-1;
// a map gives no length).
bool MatchesDigest(const ImageDigest& image, const ImageDigest& recorded);

// The map file read whole, its blocks' statuses into `statuses`; false with a
// reason for a map that is missing, not ours, or not a map of that image.
bool ReadMapFile(const ShortText& mapName, const ShortText& imageName, const DiskProfile& profile,
                 uint32_t imageSize, MapFacts& facts, ShortText& why, SectorStatuses& statuses);

}  // namespace sector_map
