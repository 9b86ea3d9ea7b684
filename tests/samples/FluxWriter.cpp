#include "FluxWriter.h"

#include <math.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>

#include "SampleDisks.h"

namespace samples {

namespace {

using emulated::DiskSector;
using emulated::DiskTrack;

constexpr uint16_t kSyncA1 = 0x4489;  // A1 with its missing clock
constexpr uint16_t kSyncC2 = 0x5224;  // C2 with its missing clock, before the index mark

uint16_t Crc(const std::vector<uint8_t>& bytes, uint16_t crc = 0xFFFF) {
  for (uint8_t byte : bytes) {
    crc ^= static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// A small, fixed random number source, so that every run writes the same file.
struct Random {
  uint32_t state;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  double Unit() { return (Next() & 0xFFFFFF) / double(0x1000000); }  // [0, 1)
};

class Recorder {
 public:
  void Byte(uint8_t value) {
    for (int bit = 7; bit >= 0; --bit) {
      const uint8_t data = (value >> bit) & 1;
      cells.push_back(last_ == 0 && data == 0 ? 1 : 0);
      cells.push_back(data);
      last_ = data;
    }
  }
  void Bytes(uint8_t value, size_t count) {
    for (size_t i = 0; i < count; ++i) Byte(value);
  }
  void Raw(uint16_t pattern) {
    for (int cell = 15; cell >= 0; --cell) cells.push_back((pattern >> cell) & 1);
    last_ = pattern & 1;
  }
  std::vector<uint8_t> cells;

 private:
  uint8_t last_ = 0;
};

bool Lists(const std::vector<int>& revolutions, int revolution) {
  return revolutions.empty() ||
         std::find(revolutions.begin(), revolutions.end(), revolution) != revolutions.end();
}

}  // namespace

std::vector<uint8_t> RecordTrack(const DiskTrack& track, int cylinder, int side,
                                 const FluxFaults& faults, int revolution) {
  Random random{faults.seed * 2654435761u +
                static_cast<uint32_t>(revolution * 977 + cylinder * 31 + side) + 1};
  const size_t trackBytes = 200000ull * track.dataRateKbps / 8 / 1000;  // at 300 rpm
  size_t used = 80 + 16 + 50;
  for (const DiskSector& sector : track.sectors) used += 16 + 6 + 22 + 16 + 2 + (128u << sector.n);
  const size_t count = track.sectors.size();
  const size_t gap3 =
      count ? std::min<size_t>((trackBytes - std::min(trackBytes, used)) / (count + 1), 255) : 0;

  Recorder r;
  r.Bytes(0x4E, 80);
  r.Bytes(0x00, 12);
  for (int i = 0; i < 3; ++i) r.Raw(kSyncC2);
  r.Byte(0xFC);
  r.Bytes(0x4E, 50);
  for (const DiskSector& sector : track.sectors) {
    r.Bytes(0x00, 12);
    for (int i = 0; i < 3; ++i) r.Raw(kSyncA1);
    std::vector<uint8_t> id = {0xA1, 0xA1, 0xA1, 0xFE, sector.c, sector.h, sector.r, sector.n};
    const uint16_t idCrc = Crc(id);
    for (size_t i = 3; i < id.size(); ++i) r.Byte(id[i]);
    r.Byte(idCrc >> 8);
    r.Byte(idCrc & 0xFF);
    r.Bytes(0x4E, 22);
    r.Bytes(0x00, 12);
    for (int i = 0; i < 3; ++i) r.Raw(kSyncA1);
    std::vector<uint8_t> data = {0xA1, 0xA1, 0xA1,
                                 (sector.st2 & emulated::ST2_CM) ? uint8_t{0xF8} : uint8_t{0xFB}};
    const size_t length = 128u << sector.n;
    std::vector<uint8_t> bytes =
        sector.copies.empty() ? std::vector<uint8_t>(length, 0xE5) : sector.copies[0];
    bytes.resize(length, 0xE5);
    data.insert(data.end(), bytes.begin(), bytes.end());
    const uint16_t dataCrc = Crc(data);
    const size_t dataCell = r.cells.size();
    for (size_t i = 3; i < data.size(); ++i) r.Byte(data[i]);
    r.Byte(dataCrc >> 8);
    r.Byte(dataCrc & 0xFF);
    r.Bytes(0x4E, gap3);
    const size_t firstByteCell = dataCell + 16;  // after the mark

    for (const FluxFaults::Weak& weak : faults.weak) {
      if (weak.cylinder != cylinder || weak.side != side || weak.sector != sector.r ||
          !Lists(weak.revolutions, revolution))
        continue;
      // Noise: transitions one to five cells apart, at random.
      const size_t from = firstByteCell + weak.first * 16;
      const size_t to = std::min(r.cells.size(), from + weak.count * 16);
      for (size_t cell = from; cell < to; ++cell) r.cells[cell] = 0;
      for (size_t cell = from + random.Next() % 3; cell < to; cell += 1 + random.Next() % 5)
        r.cells[cell] = 1;
    }
    for (const FluxFaults::Dropout& dropout : faults.dropouts) {
      if (dropout.cylinder != cylinder || dropout.side != side || dropout.sector != sector.r ||
          !Lists(dropout.revolutions, revolution))
        continue;
      // The first clock (even) or data (odd) cell holding a transition from that byte on.
      for (size_t cell = firstByteCell + dropout.byte * 16 + (dropout.clock ? 0 : 1);
           cell < r.cells.size(); cell += 2) {
        if (r.cells[cell]) {
          r.cells[cell] = 0;
          break;
        }
      }
    }
  }
  const size_t trackCells = trackBytes * 16;
  while (r.cells.size() + 16 <= trackCells) r.Byte(0x4E);
  r.cells.resize(std::max(trackCells, r.cells.size()), 0);
  return r.cells;
}

namespace {

void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// When each transition of one revolution passes the head, in nanoseconds from
// the index, as the drive and the reader would give them, and when the index
// comes round again.
struct RevolutionFlux {
  std::vector<double> transitionsNs;
  double durationNs = 0;
};

RevolutionFlux Flux(const std::vector<uint8_t>& cells, unsigned rateKbps, const FluxFaults& faults,
                    int revolution) {
  Random random{faults.seed * 40503u + static_cast<uint32_t>(revolution) * 7919u + 17};
  const double cellNs = 1e6 / (2.0 * rateKbps) * 300.0 / faults.rpm;
  const double revolutionNs = cellNs * static_cast<double>(cells.size());
  const double phase = revolution * 1.7;
  RevolutionFlux flux;
  double time = 0, speed = 1;
  for (size_t cell = 0; cell < cells.size(); ++cell) {
    // The drive's speed wanders around the revolution.
    if (cell % 256 == 0)
      speed = 1.0 + faults.driftPercent / 100.0 * sin(2 * M_PI * time / revolutionNs + phase);
    time += cellNs * speed;
    if (!cells[cell]) continue;
    const double at = time + (random.Unit() * 2 - 1) * faults.jitterNs;
    if (!flux.transitionsNs.empty() && at <= flux.transitionsNs.back()) continue;
    flux.transitionsNs.push_back(at);
  }
  flux.durationNs =
      std::max(time, flux.transitionsNs.empty() ? time : flux.transitionsNs.back() + 1);
  return flux;
}

// The same in ticks of 25 ns between transitions, the last of them at the index.
std::vector<uint32_t> Ticks(const RevolutionFlux& flux) {
  std::vector<uint32_t> ticks;
  double lastTick = 0;
  for (double at : flux.transitionsNs) {
    const double tick = std::round(at / 25.0);
    if (tick <= lastTick) continue;
    ticks.push_back(static_cast<uint32_t>(tick - lastTick));
    lastTick = tick;
  }
  ticks.push_back(
      static_cast<uint32_t>(std::max(1.0, std::round(flux.durationNs / 25.0) - lastTick)));
  return ticks;
}

const DiskTrack& TrackOf(const emulated::Disk& disk, int cylinder, int side) {
  return disk.tracks[static_cast<size_t>(cylinder * disk.sides + side)];
}

}  // namespace

std::vector<uint8_t> WriteScp(const emulated::Disk& disk, int revolutions,
                              const FluxFaults& faults) {
  const int tracks = disk.cylinders * 2;
  std::vector<uint8_t> file(0x10 + 168 * 4, 0);
  memcpy(file.data(), "SCP", 3);
  file[3] = 0x19;
  file[4] = 0x80;
  file[5] = static_cast<uint8_t>(revolutions);
  file[6] = 0;
  file[7] = static_cast<uint8_t>(tracks - 1);
  file[8] = 0x01 | (faults.rpm == 360 ? 0x04 : 0) | 0x80;  // from the index; 3rd party
  for (int t = 0; t < tracks; ++t) {
    const int cylinder = t / 2, side = t % 2;
    if (side >= disk.sides) continue;
    const DiskTrack& track = disk.tracks[static_cast<size_t>(cylinder * disk.sides + side)];
    const size_t header = file.size();
    PutLe32(file, 0x10 + t * 4, static_cast<uint32_t>(header));
    file.resize(header + 4 + 12 * revolutions, 0);
    memcpy(&file[header], "TRK", 3);
    file[header + 3] = static_cast<uint8_t>(t);
    for (int rev = 0; rev < revolutions; ++rev) {
      const std::vector<uint32_t> ticks = Ticks(
          Flux(RecordTrack(track, cylinder, side, faults, rev), track.dataRateKbps, faults, rev));
      uint64_t total = 0;
      const size_t data = file.size();
      size_t words = 0;
      for (uint32_t tick : ticks) {
        total += tick;
        for (; tick >= 65536; tick -= 65536, ++words) file.insert(file.end(), {0, 0});
        file.push_back(static_cast<uint8_t>(tick >> 8));
        file.push_back(static_cast<uint8_t>(tick));
        ++words;
      }
      const size_t entry = header + 4 + 12 * rev;
      PutLe32(file, entry, static_cast<uint32_t>(total));
      PutLe32(file, entry + 4, static_cast<uint32_t>(words));
      PutLe32(file, entry + 8, static_cast<uint32_t>(data - header));
    }
  }
  uint32_t checksum = 0;
  for (size_t i = 0x10; i < file.size(); ++i) checksum += file[i];
  PutLe32(file, 0x0C, checksum);
  return file;
}

std::vector<uint8_t> WriteHfe(const emulated::Disk& disk) {
  std::vector<uint8_t> file(1024, 0xFF);
  memcpy(file.data(), "HXCPICFE", 8);
  file[8] = 0;
  file[9] = static_cast<uint8_t>(disk.cylinders);
  file[10] = static_cast<uint8_t>(disk.sides);
  file[11] = 0;  // IBM MFM
  const unsigned rate = disk.tracks.empty() ? 250 : disk.tracks[0].dataRateKbps;
  file[12] = static_cast<uint8_t>(rate), file[13] = static_cast<uint8_t>(rate >> 8);
  file[14] = 300 & 0xFF, file[15] = 300 >> 8;
  file[16] = 0x07, file[17] = 0x01;
  file[18] = 1, file[19] = 0;  // the track list in block 1
  for (int cylinder = 0; cylinder < disk.cylinders; ++cylinder) {
    std::vector<std::vector<uint8_t>> sides;
    for (int side = 0; side < disk.sides; ++side) {
      const DiskTrack& track = disk.tracks[static_cast<size_t>(cylinder * disk.sides + side)];
      const std::vector<uint8_t> cells = RecordTrack(track, cylinder, side, {}, 0);
      std::vector<uint8_t> bytes((cells.size() + 7) / 8, 0);
      for (size_t c = 0; c < cells.size(); ++c)
        if (cells[c]) bytes[c / 8] |= static_cast<uint8_t>(1 << (c % 8));
      sides.push_back(bytes);
    }
    const size_t sideBytes = sides[0].size();
    const size_t blocks = (sideBytes + 255) / 256;
    const size_t at = file.size();
    file[512 + cylinder * 4] = static_cast<uint8_t>(at / 512);
    file[512 + cylinder * 4 + 1] = static_cast<uint8_t>(at / 512 >> 8);
    file[512 + cylinder * 4 + 2] = static_cast<uint8_t>(sideBytes * 2);
    file[512 + cylinder * 4 + 3] = static_cast<uint8_t>(sideBytes * 2 >> 8);
    file.resize(at + blocks * 512, 0);
    for (size_t side = 0; side < sides.size(); ++side)
      for (size_t i = 0; i < sideBytes; ++i)
        file[at + i / 256 * 512 + side * 256 + i % 256] = sides[side][i];
  }
  return file;
}

std::vector<uint8_t> WriteMfi(const emulated::Disk& disk) {
  const size_t tracks = static_cast<size_t>(disk.cylinders * disk.sides);
  std::vector<uint8_t> file(32 + tracks * 16, 0);
  memcpy(file.data(), "MAMEFLOPPYIMAGE", 16);
  PutLe32(file, 16, static_cast<uint32_t>(disk.cylinders));
  PutLe32(file, 20, static_cast<uint32_t>(disk.sides));
  memcpy(&file[24], "35  DSDD", 8);
  for (int cylinder = 0; cylinder < disk.cylinders; ++cylinder) {
    for (int side = 0; side < disk.sides; ++side) {
      const DiskTrack& track = TrackOf(disk, cylinder, side);
      const std::vector<uint8_t> cells = RecordTrack(track, cylinder, side, {}, 0);
      // Lengths in units of 1/200,000,000 of a turn, from the transition before.
      const double unit = 200e6 / static_cast<double>(cells.size());
      std::vector<uint8_t> words;
      double last = 0;
      for (size_t c = 0; c < cells.size(); ++c) {
        if (!cells[c]) continue;
        const double at = std::round((static_cast<double>(c) + 0.5) * unit);
        const uint32_t delta = static_cast<uint32_t>(at - last);
        last = at;
        for (int i = 0; i < 4; ++i) words.push_back(static_cast<uint8_t>(delta >> (8 * i)));
      }
      uLongf packed = compressBound(words.size());
      std::vector<uint8_t> data(packed);
      compress(data.data(), &packed, words.data(), words.size());
      const size_t entry = 32 + static_cast<size_t>(cylinder * disk.sides + side) * 16;
      PutLe32(file, entry, static_cast<uint32_t>(file.size()));
      PutLe32(file, entry + 4, static_cast<uint32_t>(packed));
      PutLe32(file, entry + 8, static_cast<uint32_t>(words.size()));
      file.insert(file.end(), data.begin(), data.begin() + static_cast<long>(packed));
    }
  }
  return file;
}

std::vector<uint8_t> WriteHxcMfm(const emulated::Disk& disk) {
  const size_t tracks = static_cast<size_t>(disk.cylinders * disk.sides);
  std::vector<uint8_t> file(19 + tracks * 11, 0);
  memcpy(file.data(), "HXCMFM", 7);
  file[7] = static_cast<uint8_t>(disk.cylinders),
  file[8] = static_cast<uint8_t>(disk.cylinders >> 8);
  file[9] = static_cast<uint8_t>(disk.sides);
  file[10] = 300 & 0xFF, file[11] = 300 >> 8;
  const unsigned rate = disk.tracks.empty() ? 250 : disk.tracks[0].dataRateKbps;
  file[12] = static_cast<uint8_t>(rate), file[13] = static_cast<uint8_t>(rate >> 8);
  file[14] = 0x07;
  PutLe32(file, 15, 19);
  for (int cylinder = 0; cylinder < disk.cylinders; ++cylinder) {
    for (int side = 0; side < disk.sides; ++side) {
      const std::vector<uint8_t> cells =
          RecordTrack(TrackOf(disk, cylinder, side), cylinder, side, {}, 0);
      std::vector<uint8_t> bytes((cells.size() + 7) / 8, 0);
      for (size_t c = 0; c < cells.size(); ++c)
        if (cells[c]) bytes[c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
      const size_t entry = 19 + static_cast<size_t>(cylinder * disk.sides + side) * 11;
      file[entry] = static_cast<uint8_t>(cylinder),
      file[entry + 1] = static_cast<uint8_t>(cylinder >> 8);
      file[entry + 2] = static_cast<uint8_t>(side);
      PutLe32(file, entry + 3, static_cast<uint32_t>(bytes.size()));
      PutLe32(file, entry + 7, static_cast<uint32_t>(file.size()));
      file.insert(file.end(), bytes.begin(), bytes.end());
    }
  }
  return file;
}

std::vector<uint8_t> WriteKryoFluxStream(const DiskTrack& track, int cylinder, int side,
                                         int revolutions, const FluxFaults& faults) {
  const double sampleClock = 18432000.0 * 73 / 14 / 4;
  const double nsPerSample = 1e9 / sampleClock;
  std::vector<uint8_t> stream;
  uint32_t position = 0;
  auto outOfBand = [&](uint8_t type, const std::vector<uint8_t>& payload) {
    stream.insert(stream.end(), {0x0D, type, static_cast<uint8_t>(payload.size()),
                                 static_cast<uint8_t>(payload.size() >> 8)});
    stream.insert(stream.end(), payload.begin(), payload.end());
  };
  auto le32 = [](std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  auto value = [&](uint64_t samples) {
    for (; samples >= 0x10000; samples -= 0x10000, ++position) stream.push_back(0x0B);
    if (samples >= 0x0E && samples <= 0xFF) {
      stream.push_back(static_cast<uint8_t>(samples));
      position += 1;
    } else if (samples < 0x800) {
      stream.insert(stream.end(),
                    {static_cast<uint8_t>(samples >> 8), static_cast<uint8_t>(samples)});
      position += 2;
    } else {
      stream.insert(stream.end(),
                    {0x0C, static_cast<uint8_t>(samples >> 8), static_cast<uint8_t>(samples)});
      position += 3;
    }
  };
  auto index = [&](uint64_t sinceFlux) {
    std::vector<uint8_t> payload;
    le32(payload, position);
    le32(payload, static_cast<uint32_t>(sinceFlux));
    le32(payload, 0);
    outOfBand(2, payload);
  };
  const std::string info = "name=KryoFlux DiskSystem, sck=24027428.5714285, ick=3003428.5714285";
  outOfBand(4, std::vector<uint8_t>(info.begin(), info.end()));
  double start = 0;
  uint64_t lastFlux = 0;
  for (int rev = 0; rev < revolutions; ++rev) {
    const RevolutionFlux flux =
        Flux(RecordTrack(track, cylinder, side, faults, rev), track.dataRateKbps, faults, rev);
    index(static_cast<uint64_t>(std::llround(start / nsPerSample)) - lastFlux);
    for (double at : flux.transitionsNs) {
      const uint64_t sample = static_cast<uint64_t>(std::llround((start + at) / nsPerSample));
      if (sample <= lastFlux) continue;
      value(sample - lastFlux);
      lastFlux = sample;
    }
    start += flux.durationNs;
  }
  const uint64_t end = static_cast<uint64_t>(std::llround(start / nsPerSample));
  index(end - lastFlux);
  value(end - lastFlux + 100);  // the flux value during which the last pulse came
  std::vector<uint8_t> result;
  le32(result, position);
  le32(result, 0);
  outOfBand(3, result);
  stream.insert(stream.end(), {0x0D, 0x0D, 0x0D, 0x0D});
  return stream;
}

bool WriteKryoFlux(const emulated::Disk& disk, int revolutions, const FluxFaults& faults,
                   const std::string& folder) {
  bool good = true;
  for (int cylinder = 0; cylinder < disk.cylinders; ++cylinder) {
    for (int side = 0; side < disk.sides; ++side) {
      const std::string name = "/track" + std::string(cylinder < 10 ? "0" : "") +
                               std::to_string(cylinder) + "." + std::to_string(side) + ".raw";
      good = WriteFile(folder + name, WriteKryoFluxStream(TrackOf(disk, cylinder, side), cylinder,
                                                          side, revolutions, faults)) &&
             good;
    }
  }
  return good;
}

}  // namespace samples
