// SuperCard Pro flux images (.scp), as their published description has them.
//
// Header (16 bytes): "SCP", version, disk type, revolutions per track (0x05),
// first and last track (0x06, 0x07), flags (0x08: bit 2 a 360 rpm drive, bit 6
// the extended table at 0x80), flux word width (0x09: 0 for 16 bits), heads
// (0x0A: 0 both, 1 side 0 only, 2 side 1 only), resolution (0x0B: ticks of
// 25 ns times one more than it), checksum (0x0C). Then a table of 32-bit offsets
// of the track data headers, one per track (cylinder * 2 + side), 0 for a track
// not in the file.
//
// Track data header: "TRK", the track number, then for each revolution its time
// from index to index in ticks, its number of flux words, and the offset of
// its words from the start of the header. Flux words are 16-bit big-endian
// ticks between transitions; a word of 0 adds 65536 ticks to the next.
// All other numbers are little-endian.
#include <string.h>

#include <algorithm>

#include "platform/emulated/DiskImage.h"
#include "platform/emulated/flux/FluxDisk.h"
#include "platform/emulated/flux/FluxImages.h"

namespace emulated::flux {

namespace {

constexpr size_t kHeaderBytes = 0x10;
constexpr size_t kTable = 0x10, kExtendedTable = 0x80;
constexpr uint8_t kFlagExtended = 0x40;
constexpr size_t kTrackHeaderBytes = 4, kRevolutionEntryBytes = 12;
constexpr uint64_t kTickNs = 25;

std::string TrackName(unsigned track) {
  return "track " + std::to_string(track) + " (cylinder " + std::to_string(track / 2) + " side " +
         std::to_string(track % 2) + ")";
}

}  // namespace

bool LoadScp(const ImageSource& file, Disk& disk, std::string& error) {
  uint8_t header[kHeaderBytes];
  if (!file.Read(0, sizeof header, header) || memcmp(header, "SCP", 3) != 0) {
    error = "a SuperCard Pro image (.scp) begins with \"SCP\" and a header of 16 bytes";
    return false;
  }
  const unsigned revolutions = header[5], first = header[6], last = header[7];
  const uint8_t flags = header[8], width = header[9], heads = header[10];
  const uint64_t tickNs = kTickNs * (header[11] + 1u);
  if (revolutions == 0) {
    error = "the SuperCard Pro image holds no revolution of any track (byte 5 is 0)";
    return false;
  }
  if (width != 0 && width != 16) {
    error = "the SuperCard Pro image stores its flux in words of " + std::to_string(width) +
            " bits; only 16-bit words are read";
    return false;
  }
  if (first > last || heads > 2) {
    error = "the SuperCard Pro header gives " +
            (heads > 2 ? "heads " + std::to_string(heads) + " (0, 1 or 2)"
                       : "tracks " + std::to_string(first) + " to " + std::to_string(last));
    return false;
  }
  const size_t table = (flags & kFlagExtended) ? kExtendedTable : kTable;
  std::vector<uint8_t> offsets;
  if (!file.Read(table, (last + 1) * size_t{4}, offsets)) {
    error = "the SuperCard Pro image ends inside its table of tracks (tracks 0 to " +
            std::to_string(last) + " from byte " + std::to_string(table) + ")";
    return false;
  }

  // Which cylinders and sides the image holds.
  int cylinders = 0;
  for (unsigned track = first; track <= last; ++track) {
    if (Le32(&offsets[track * 4]) == 0) continue;
    const int cylinder = static_cast<int>(track / 2);
    if (cylinder < kMaxRawCylinders) cylinders = std::max(cylinders, cylinder + 1);
  }
  if (cylinders == 0) {
    error = "the SuperCard Pro image holds no track";
    return false;
  }
  FluxDiskBuilder builder(cylinders, heads == 1 ? 1 : 2);

  // Real images never share flux between revolutions: more words than the
  // file has room for is a file that would decode the same flux without end.
  uint64_t words = 0;
  std::vector<uint8_t> entries, data;
  FluxTrack flux;
  for (unsigned track = first; track <= last; ++track) {
    const uint32_t at = Le32(&offsets[track * 4]);
    if (at == 0 || static_cast<int>(track / 2) >= cylinders) continue;
    if (heads == 1 && track % 2 != 0) continue;
    if (heads == 2 && track % 2 == 0) continue;
    const std::string name = TrackName(track);
    if (!file.Read(at, kTrackHeaderBytes + revolutions * kRevolutionEntryBytes, entries)) {
      error =
          name + ": its header at byte " + std::to_string(at) + " lies past the end of the file";
      return false;
    }
    if (memcmp(entries.data(), "TRK", 3) != 0 || entries[3] != track) {
      error = name + ": the header at byte " + std::to_string(at) + " is not \"TRK\" and " +
              std::to_string(track);
      return false;
    }
    flux.cylinder = static_cast<int>(track / 2);
    flux.side = heads == 1 ? 0 : static_cast<int>(track % 2);
    flux.revolutions.assign(revolutions, FluxRevolution());
    for (unsigned r = 0; r < revolutions; ++r) {
      const uint8_t* entry = &entries[kTrackHeaderBytes + r * kRevolutionEntryBytes];
      const uint32_t indexTicks = Le32(entry), count = Le32(entry + 4), offset = Le32(entry + 8);
      words += count;
      const uint64_t from = uint64_t{at} + offset;
      const bool inFile = file.Holds(from, uint64_t{count} * 2);
      if (!inFile || words * 2 > file.Size() || !file.Read(from, size_t{count} * 2, data)) {
        error = name + ", revolution " + std::to_string(r + 1) + ": its " + std::to_string(count) +
                " flux words at byte " + std::to_string(from) +
                (inFile ? " and those before them are more than the file holds"
                        : " lie past the end of the file");
        return false;
      }
      FluxRevolution& revolution = flux.revolutions[r];
      revolution.intervalsNs.reserve(count);
      uint64_t ticks = 0;
      for (uint32_t w = 0; w < count; ++w) {
        const unsigned word = static_cast<unsigned>(data[w * 2] << 8 | data[w * 2 + 1]);
        ticks += word == 0 ? 65536 : word;
        if (word == 0) continue;
        revolution.intervalsNs.push_back(
            static_cast<uint32_t>(std::min<uint64_t>(ticks * tickNs, UINT32_MAX)));
        ticks = 0;
      }
      revolution.durationNs = uint64_t{indexTicks} * tickNs;
    }
    if (!builder.AddTrack(flux, error)) {
      error = "the SuperCard Pro image, " + error;
      return false;
    }
  }
  builder.Finish("SuperCard Pro flux image", disk);
  return true;
}

}  // namespace emulated::flux
