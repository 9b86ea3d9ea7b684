// MAME's floppy images (.mfi), as the description in MAME's sources has them.
//
// Header (32 bytes, little-endian 32-bit numbers): "MAMEFLOPPYIMAGE" and a NUL
// (or "MESSFLOPPYIMAGE", the older form), the number of cylinders (its top two
// bits the resolution: 0 whole tracks, 1 half tracks, 2 quarter tracks), the
// number of heads, form factor and variant. Then one entry per track position
// and head: the offset of its data, the compressed and the uncompressed size
// (0 for an unformatted track), the write splice. A track's data is one zlib
// stream of 32-bit words: the low 28 bits a length in units of 1/200,000,000
// of a turn (a nanosecond at 300 rpm), the top 4 bits what ends there. In the
// current form each word is the distance from the word before, and its type is
// a flux transition (0), the start of an unmagnetised (1) or damaged (2) zone,
// or the end of such a zone (3). In the older form each word is a cell of
// that length magnetised one way (0) or the other (1), or unmagnetised (2) or
// damaged (3): a transition lies wherever the way changes.
#include <string.h>
#include <zlib.h>

#include <algorithm>

#include "platform/emulated/DiskImage.h"
#include "platform/emulated/flux/FluxDisk.h"
#include "platform/emulated/flux/FluxImages.h"

namespace emulated::flux {

namespace {

constexpr size_t kHeaderBytes = 32, kEntryBytes = 16;
constexpr uint32_t kTimeMask = 0x0FFFFFFF;
constexpr uint32_t kTurnUnits = 200'000'000;
enum : uint32_t { kFlux = 0, kNeutral = 1, kDamaged = 2, kZoneEnd = 3 };
enum : uint32_t { kOldA = 0, kOldB = 1 };
// A whole disk's tracks unpacked; real ones are a tenth of it.
constexpr uint64_t kMostUnpackedBytes = uint64_t{256} * 1024 * 1024;

// The words of the current form: transitions at the running sum of the lengths.
void FromPositions(const std::vector<uint32_t>& words, FluxRevolution& revolution) {
  uint64_t position = 0, last = 0;
  for (uint32_t word : words) {
    position += word & kTimeMask;
    if ((word >> 28) != kFlux) continue;
    revolution.intervalsNs.push_back(
        static_cast<uint32_t>(std::min<uint64_t>(position - last, 0xFFFFFFFF)));
    last = position;
  }
}

// The words of the older form: a transition between cells magnetised the two ways.
void FromCells(const std::vector<uint32_t>& words, FluxRevolution& revolution) {
  uint64_t position = 0, last = 0;
  uint32_t way = words.empty() ? kOldA : words.back() >> 28;
  for (uint32_t word : words) {
    const uint32_t now = word >> 28;
    if ((now == kOldA || now == kOldB) && (way == kOldA || way == kOldB) && now != way) {
      revolution.intervalsNs.push_back(
          static_cast<uint32_t>(std::min<uint64_t>(position - last, 0xFFFFFFFF)));
      last = position;
    }
    way = now;
    position += word & kTimeMask;
  }
}

}  // namespace

bool LoadMfi(const ImageSource& file, Disk& disk, std::string& error) {
  uint8_t header[kHeaderBytes];
  const bool current =
      file.Read(0, sizeof header, header) && memcmp(header, "MAMEFLOPPYIMAGE", 16) == 0;
  if (!current && memcmp(header, "MESSFLOPPYIMAGE", 16) != 0) {
    error = "a MAME floppy image (.mfi) begins with \"MAMEFLOPPYIMAGE\" and a header of 32 bytes";
    return false;
  }
  const uint32_t cylinderWord = Le32(header + 16), heads = Le32(header + 20);
  const unsigned resolution = cylinderWord >> 30;
  const uint32_t cylinders = cylinderWord & 0x3FFFFFFF;
  if (cylinders == 0 || cylinders > static_cast<uint32_t>(kMaxRawCylinders) || heads < 1 ||
      heads > 2 || resolution > 2) {
    error = "the MAME floppy image gives " + std::to_string(cylinders) + " cylinders, " +
            std::to_string(heads) + " heads and resolution " + std::to_string(resolution) +
            " (at most " + std::to_string(kMaxRawCylinders) + ", 1 or 2, and 0 to 2)";
    return false;
  }
  // Track positions step by 1 / 2^resolution of a cylinder; the whole ones are read.
  const size_t positions = ((size_t{cylinders} - 1) << resolution) + 1;
  std::vector<uint8_t> entries;
  if (!file.Read(kHeaderBytes, positions * heads * kEntryBytes, entries)) {
    error = "the MAME floppy image ends inside its table of " + std::to_string(positions * heads) +
            " tracks";
    return false;
  }
  FluxDiskBuilder builder(static_cast<int>(cylinders), static_cast<int>(heads));
  uint64_t unpackedSoFar = 0, packedSoFar = 0;
  std::vector<uint8_t> packed;
  std::vector<uint32_t> words;
  FluxTrack flux;
  for (uint32_t cylinder = 0; cylinder < cylinders; ++cylinder) {
    for (uint32_t head = 0; head < heads; ++head) {
      const uint8_t* entry =
          &entries[((size_t{cylinder} << resolution) * heads + head) * kEntryBytes];
      const uint32_t at = Le32(entry), packedSize = Le32(entry + 4), unpacked = Le32(entry + 8);
      const std::string name =
          "cylinder " + std::to_string(cylinder) + " head " + std::to_string(head);
      flux.cylinder = static_cast<int>(cylinder);
      flux.side = static_cast<int>(head);
      flux.revolutions.clear();
      if (unpacked != 0) {
        unpackedSoFar += unpacked;
        packedSoFar += packedSize;
        if (unpacked % 4 != 0 || unpackedSoFar > kMostUnpackedBytes) {
          error = "the MAME floppy image's " + name + " unpacks to " + std::to_string(unpacked) +
                  " bytes, " +
                  (unpacked % 4 ? "not whole 32-bit words" : "more than any disk's flux");
          return false;
        }
        if (packedSoFar > file.Size() || !file.Read(at, packedSize, packed)) {
          error = "the MAME floppy image's " + name + ": its " + std::to_string(packedSize) +
                  " bytes at byte " + std::to_string(at) + " lie past the end of the file";
          return false;
        }
        words.assign(unpacked / 4, 0);
        uLongf size = unpacked;
        if (uncompress(reinterpret_cast<Bytef*>(words.data()), &size, packed.data(), packedSize) !=
                Z_OK ||
            size != unpacked) {
          error = "the MAME floppy image's " + name + " does not unpack to its " +
                  std::to_string(unpacked) + " bytes";
          return false;
        }
        for (uint32_t& word : words) word = Le32(reinterpret_cast<const uint8_t*>(&word));
        FluxRevolution revolution;
        revolution.intervalsNs.reserve(words.size());
        if (current) {
          FromPositions(words, revolution);
        } else {
          FromCells(words, revolution);
        }
        revolution.durationNs = kTurnUnits;
        flux.revolutions.push_back(std::move(revolution));
      }
      if (!builder.AddTrack(flux, error)) {
        error = "the MAME floppy image, " + error;
        return false;
      }
    }
  }
  builder.Finish("MAME floppy image", disk);
  return true;
}

}  // namespace emulated::flux
