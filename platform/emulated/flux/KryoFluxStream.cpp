// KryoFlux stream files, as their published description has them: one file a
// track side, named trackNN.S.raw (NN the track, S the side), side by side in
// a folder.
//
// A stream is a run of blocks, each told by its first byte: 0x0E to 0xFF a
// flux value of that many sample clocks (Flux1); 0x00 to 0x07 a value of it
// times 256 plus the next byte (Flux2); 0x0C a value in the next two bytes,
// high byte first (Flux3); 0x0B adds 65536 to the next value (Ovl16); 0x08,
// 0x09 and 0x0A are 1, 2 and 3 bytes of nothing (Nop). 0x0D starts an
// out-of-band block: its type, its size (16 bits, little-endian) and that many
// bytes, which do not count as stream: type 2 is an index pulse (the stream
// position of the flux value during which it came, the sample clocks from the
// value before to the pulse, the index clock), 3 the end of the stream with
// the reader's result (0: good), 4 text about the reader ("sck=..." its sample
// clock, about 24 MHz), and 0x0D the end of the file. Each revolution runs from
// one index pulse to the next.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/emulated/DiskImage.h"
#include "platform/emulated/flux/FluxDisk.h"
#include "platform/emulated/flux/FluxImages.h"

namespace emulated::flux {

namespace {

constexpr uint8_t kOutOfBand = 0x0D;
enum : uint8_t { kStreamInfo = 1, kIndex = 2, kStreamEnd = 3, kReaderInfo = 4, kEndOfFile = 0x0D };
// The KryoFlux board's sample clock: 18.432 MHz * 73 / 14 / 4.
constexpr double kSampleClockHz = 18432000.0 * 73 / 14 / 4;
// One stream file: five revolutions of a track are under a megabyte.
constexpr size_t kLargestStreamFile = 16u * 1024 * 1024;

struct Index {
  uint32_t streamPosition;
  uint32_t sampleCounter;
};

// The sample clock the reader says it ran at, or the board's own.
double SampleClockOf(const uint8_t* text, size_t length) {
  const std::string info(reinterpret_cast<const char*>(text), length);
  const size_t at = info.find("sck=");
  if (at == std::string::npos) return kSampleClockHz;
  const double hz = strtod(info.c_str() + at + 4, nullptr);
  return hz >= 1e6 && hz <= 1e9 ? hz : kSampleClockHz;
}

}  // namespace

bool IsKryoFluxStream(const ImageSource& file) {
  uint8_t start[4];
  return file.Read(0, sizeof start, start) && start[0] == kOutOfBand &&
         (start[1] == kStreamInfo || start[1] == kIndex || start[1] == kReaderInfo) &&
         file.Holds(4, Le16(start + 2));
}

bool ReadKryoFluxStream(const ImageSource& file, FluxTrack& track, std::string& error) {
  std::vector<uint8_t> bytes;
  if (file.Size() > kLargestStreamFile || !file.Read(0, static_cast<size_t>(file.Size()), bytes)) {
    error = "larger than " + std::to_string(kLargestStreamFile) +
            " bytes, which no stream of a track is";
    return false;
  }
  const size_t size = bytes.size();
  std::vector<uint64_t> sampleOf;    // the running count of sample clocks at each flux value's end
  std::vector<uint32_t> positionOf;  // each flux value's stream position
  std::vector<Index> indexes;
  double sampleClock = kSampleClockHz;
  uint64_t samples = 0, overflow = 0;
  uint32_t position = 0;
  size_t at = 0;
  bool ended = false;
  auto cut = [&](size_t from) {
    error = "the stream ends inside the block at byte " + std::to_string(from);
    return false;
  };
  auto flux = [&](uint64_t value, uint32_t length) {
    samples += overflow + value;
    overflow = 0;
    sampleOf.push_back(samples);
    positionOf.push_back(position);
    position += length;
  };
  while (at < size && !ended) {
    const uint8_t header = bytes[at];
    if (header <= 0x07) {
      if (at + 2 > size) return cut(at);
      flux(uint64_t{header} << 8 | bytes[at + 1], 2);
      at += 2;
    } else if (header == 0x08 || header == 0x09 || header == 0x0A) {
      const uint32_t length = header - 0x07u;
      if (at + length > size) return cut(at);
      position += length;
      at += length;
    } else if (header == 0x0B) {
      overflow += 0x10000;
      position += 1;
      at += 1;
    } else if (header == 0x0C) {
      if (at + 3 > size) return cut(at);
      flux(uint64_t{bytes[at + 1]} << 8 | bytes[at + 2], 3);
      at += 3;
    } else if (header == kOutOfBand) {
      if (at + 2 > size) return cut(at);
      const uint8_t type = bytes[at + 1];
      if (type == kEndOfFile) break;
      if (at + 4 > size) return cut(at);
      const size_t length = Le16(&bytes[at + 2]);
      const uint8_t* payload = &bytes[at + 4];
      if (at + 4 + length > size) return cut(at);
      if (type == kIndex) {
        if (length < 12) {
          error = "the index block at byte " + std::to_string(at) + " has " +
                  std::to_string(length) + " bytes, not 12";
          return false;
        }
        indexes.push_back({Le32(payload), Le32(payload + 4)});
      } else if (type == kStreamEnd && length >= 8) {
        const uint32_t result = Le32(payload + 4);
        if (result != 0) {
          error = "the reader reported " +
                  std::string(result == 1   ? "a buffering problem"
                              : result == 2 ? "no index pulse"
                                            : "a fault") +
                  " (code " + std::to_string(result) +
                  ") at the end of the stream: dump the track again";
          return false;
        }
        ended = true;
      } else if (type == kReaderInfo) {
        sampleClock = SampleClockOf(payload, length);
      }
      at += 4 + length;
    } else {
      flux(header, 1);
      at += 1;
    }
  }
  if (indexes.size() < 2) {
    error = "the stream holds no whole revolution: " + std::to_string(indexes.size()) +
            (indexes.size() == 1 ? " index pulse" : " index pulses") +
            ", and a revolution runs from one to the next";
    return false;
  }
  // Each index pulse in sample clocks from the start: the value during which
  // it came begins where the one before ended.
  const double nsPerSample = 1e9 / sampleClock;
  std::vector<uint64_t> indexSample;
  std::vector<size_t> firstAfter;  // the first flux value that ends after the pulse
  for (const Index& index : indexes) {
    const size_t k = static_cast<size_t>(
        std::lower_bound(positionOf.begin(), positionOf.end(), index.streamPosition) -
        positionOf.begin());
    const uint64_t before = k == 0 ? 0 : sampleOf[k - 1];
    const uint64_t when = before + index.sampleCounter;
    if ((k < sampleOf.size() && when > sampleOf[k]) ||
        (!indexSample.empty() && when < indexSample.back())) {
      error = "the index pulse at stream position " + std::to_string(index.streamPosition) +
              " lies outside the flux value it names";
      return false;
    }
    indexSample.push_back(when);
    firstAfter.push_back(k);
  }
  track.revolutions.assign(indexes.size() - 1, FluxRevolution());
  for (size_t r = 0; r + 1 < indexes.size(); ++r) {
    FluxRevolution& revolution = track.revolutions[r];
    uint64_t last = indexSample[r];
    for (size_t k = firstAfter[r]; k < firstAfter[r + 1]; ++k) {
      const double ns = static_cast<double>(sampleOf[k] - last) * nsPerSample;
      revolution.intervalsNs.push_back(static_cast<uint32_t>(std::min(ns, 4e9)));
      last = sampleOf[k];
    }
    revolution.durationNs = static_cast<uint64_t>(
        static_cast<double>(indexSample[r + 1] - indexSample[r]) * nsPerSample);
  }
  return true;
}

bool LoadKryoFlux(const std::string& path, Disk& disk, std::string& error) {
  // The file named is one track's; the others lie beside it, named alike.
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = path.substr(folder.size());
  int track = 0, side = 0;
  char end = 0;
  if (name.size() != 13 || sscanf(name.c_str(), "track%2d.%1d.ra%c", &track, &side, &end) != 3 ||
      end != 'w' || side > 1) {
    error = path +
            ": a KryoFlux stream file; the files of a dump are named trackNN.S.raw (NN the track, "
            "S the side), so that the "
            "other tracks' files are found beside it";
    return false;
  }
  struct Found {
    int cylinder, side;
    std::string path;
  };
  std::vector<Found> found;
  int cylinders = 0, sides = 1;
  for (int c = 0; c < kMaxRawCylinders; ++c) {
    for (int s = 0; s < 2; ++s) {
      const std::string candidate = folder + "track" + (c < 10 ? "0" : "") + std::to_string(c) +
                                    "." + std::to_string(s) + ".raw";
      struct stat entry {};
      if (stat(candidate.c_str(), &entry) != 0 && errno == ENOENT) continue;  // not dumped
      found.push_back({c, s, candidate});
      cylinders = std::max(cylinders, c + 1);
      if (s == 1) sides = 2;
    }
  }
  FluxDiskBuilder builder(cylinders, sides);
  std::vector<uint8_t> bytes;
  FluxTrack flux;
  for (const Found& f : found) {
    if (!ReadWholeFile(f.path, kLargestStreamFile, bytes, error)) return false;
    flux = FluxTrack();
    flux.cylinder = f.cylinder;
    flux.side = f.side;
    std::string why;
    if (!ReadKryoFluxStream(BytesSource(bytes), flux, why) || !builder.AddTrack(flux, why)) {
      error = f.path + ": " + why;
      return false;
    }
  }
  builder.Finish("KryoFlux stream files", disk);
  return true;
}

}  // namespace emulated::flux
