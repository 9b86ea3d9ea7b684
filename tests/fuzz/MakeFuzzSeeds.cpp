// Writes the seeds of the fuzz targets that are disks: the sample disks, and
// small Extended DSK disks with the oddities that real copy-protected and worn
// disks show, into DIR/disk_image and DIR/imaging_run.
//   make_fuzz_seeds DIR [--small]   (--small: leave out the whole sample disks)
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "FluxWriter.h"
#include "SampleDisks.h"
#include "disks/ImageBytes.h"
#include "platform/emulated/DiskImage.h"

namespace {

using disks_test::ExtendedDsk;
using disks_test::SectorRecord;
using disks_test::TrackRecord;

std::vector<uint8_t> Pattern(size_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// A TR-DOS track side: sixteen sectors of 256 bytes, head number 0 on both sides,
// the label in sector 9 of the first track.
TrackRecord TrDosTrack(int cylinder, int side, const char* label) {
  TrackRecord track;
  for (int r = 1; r <= 16; ++r) {
    SectorRecord sector{static_cast<uint8_t>(cylinder),
                        0,
                        static_cast<uint8_t>(r),
                        1,
                        0,
                        0,
                        Pattern(256, static_cast<uint8_t>(cylinder * 32 + side * 16 + r))};
    if (cylinder == 0 && side == 0 && r == 9) {
      sector.data[0xE7] = 0x10;
      memset(&sector.data[245], ' ', 8);
      memcpy(&sector.data[245], label, strlen(label) < 8 ? strlen(label) : 8);
    }
    track.sectors.push_back(sector);
  }
  return track;
}

// An iS-DOS track side: sectors 1, 2, 3, 4, 9 of 1024 bytes, the label in sector 1.
TrackRecord IsDosTrack(int cylinder, int side, const char* label) {
  TrackRecord track;
  for (int r : {1, 2, 3, 4, 9}) {
    SectorRecord sector{static_cast<uint8_t>(cylinder),
                        static_cast<uint8_t>(side),
                        static_cast<uint8_t>(r),
                        3,
                        0,
                        0,
                        Pattern(1024, static_cast<uint8_t>(cylinder * 10 + side * 5 + r))};
    if (cylinder == 0 && side == 0 && r == 1) memcpy(&sector.data[2], label, strlen(label));
    track.sectors.push_back(sector);
  }
  return track;
}

std::vector<uint8_t> TrDosDisk(int cylinders, const char* label) {
  std::vector<TrackRecord> tracks;
  for (int c = 0; c < cylinders; ++c)
    for (int s = 0; s < 2; ++s) tracks.push_back(TrDosTrack(c, s, label));
  return ExtendedDsk(cylinders, 2, tracks);
}

// The oddities, on a TR-DOS disk that is readable where it matters.
std::vector<uint8_t> WornTrDosDisk() {
  std::vector<TrackRecord> tracks;
  for (int c = 0; c < 3; ++c)
    for (int s = 0; s < 2; ++s) tracks.push_back(TrDosTrack(c, s, "WORN"));
  std::vector<SectorRecord>& first = tracks[0].sectors;
  first[1].st1 = 0x20, first[1].st2 = 0x20;       // data CRC error
  first[2].data = disks_test::Filled(768, 0x33);  // three weak copies
  first[2].st1 = 0x20, first[2].st2 = 0x20;
  first[3].data.resize(100);                                           // stored short
  first[4].data.clear();                                               // stored empty
  first[5].st2 = 0x40;                                                 // deleted data
  first[6].st1 = 0x01, first[6].st2 = 0x01, first[6].data.clear();     // no data mark
  first[7].st1 = 0x20, first[7].data.clear();                          // ID CRC error
  tracks[1].sectors[0].r = 0xF7;                                       // a foreign ID
  tracks[1].sectors[1].n = 6, tracks[1].sectors[1].data.resize(6144);  // a long sector
  tracks[1].sectors[2].c = 40;                                         // wrong cylinder
  tracks[3].unformatted = true;                                        // a missing track
  tracks[4].rate = 2;                                                  // high density
  tracks[5].mode = 1;                                                  // FM
  // The image goes on well past what the run reads, the rest unformatted.
  for (int t = 6; t < 84; ++t) {
    TrackRecord missing;
    missing.unformatted = true;
    tracks.push_back(missing);
  }
  return ExtendedDsk(42, 2, tracks);
}

std::vector<uint8_t> IsDosDisk(int cylinders, const char* label) {
  std::vector<TrackRecord> tracks;
  for (int c = 0; c < cylinders; ++c)
    for (int s = 0; s < 2; ++s) tracks.push_back(IsDosTrack(c, s, label));
  return ExtendedDsk(cylinders, 2, tracks);
}

bool Write(const std::string& path, uint8_t first, const std::vector<uint8_t>& bytes,
           const std::vector<uint8_t>& header = {}) {
  std::vector<uint8_t> all = header;
  if (header.empty()) all.push_back(first);
  all.insert(all.end(), bytes.begin(), bytes.end());
  return samples::WriteFile(path, all);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: make_fuzz_seeds DIR [--small]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const bool small = argc > 2 && strcmp(argv[2], "--small") == 0;
  mkdir(dir.c_str(), 0777);
  mkdir((dir + "/disk_image").c_str(), 0777);
  mkdir((dir + "/imaging_run").c_str(), 0777);
  bool good = true;
  const std::vector<uint8_t> trdos = TrDosDisk(2, "SEED"), worn = WornTrDosDisk(),
                             isdos = IsDosDisk(2, "SEED");
  // The first byte of a disk_image case chooses the file's name: 0 none, 1 .trd,
  // 2 .isd, 3 .dsk.
  good = Write(dir + "/disk_image/edsk-trdos", 3, trdos) && good;
  good = Write(dir + "/disk_image/edsk-worn", 3, worn) && good;
  good = Write(dir + "/disk_image/trd-2-cylinders", 1, samples::MakeTrDosDisk("SEED", 2)) && good;
  good = Write(dir + "/disk_image/isd-2-cylinders", 2, samples::MakeIsDosDisk("SEED", 2)) && good;
  if (!small) {
    good = Write(dir + "/disk_image/sample-trd", 0, samples::MakeTrDosDisk("SAMPLE")) && good;
    good = Write(dir + "/disk_image/sample-isd", 0, samples::MakeIsDosDisk("SAMPLE")) && good;
  }
  // The nine bytes before an imaging_run disk choose the run (ImagingRunFuzzer.cpp):
  // the command line, the settings, an ESC after so many looks at the keyboard,
  // and the write at which the file service gives way.
  struct RunSeed {
    const char* name;
    const std::vector<uint8_t>& disk;
    std::vector<uint8_t> header;
  };
  const RunSeed runs[] = {
      {"trdos", trdos, {0x00, 0x00, 0, ' ', 20, 0, 0, 0, 0}},
      {"trdos-typed-name-taken-255-words", trdos, {0x4C, 0x00, 0, ' ', 20, 0, 0, 0, 0}},
      {"trdos-long-typed-name-map-off", trdos, {0x06, 0x00, 0, ' ', 20, 0, 0, 0, 0xFF}},
      {"trdos-label-taken-two-cylinders", trdos, {0x10, 0x08, 1, ' ', 0, 0, 0, 0, 0}},
      {"worn-trdos", worn, {0x00, 0x12, 0x44, ' ', 40, 0, 0, 0, 0}},
      {"worn-trdos-test-mode", worn, {0x00, 0x04, 0x44, ' ', 0, 0, 0, 0, 0}},
      {"isdos-dump", isdos, {0x01, 0x01, 0, 8, 12, 0, 0, 0, 0}},
      {"isdos-dump-cancelled", isdos, {0x01, 0x01, 0, 27, 0, 0, 0, 0, 0}},
      // The file service gives way: at the map's first rewrite, and at the
      // image's first block.
      {"trdos-map-write-fails", trdos, {0x00, 0x00, 0, ' ', 20, 1, 0, 0, 0}},
      {"trdos-image-write-cut", trdos, {0x00, 0x00, 0, ' ', 20, 6, 0, 1, 0}},
      {"trdos-power-cut-in-the-image", trdos, {0x00, 0x00, 0, ' ', 20, 6, 0, 2, 0}},
      // Then passes with /u: on the worn disk, one of them giving way at the
      // map's first rewrite; on the iS-DOS disk with a typed name.
      {"worn-trdos-then-passes", worn, {0x80, 0x10, 0x90, ' ', 0, 0, 0, 0, 0}},
      {"worn-trdos-pass-map-write-fails", worn, {0x80, 0x10, 0x90, ' ', 0, 200, 0, 0, 0}},
      {"isdos-typed-name-then-passes", isdos, {0x85, 0x00, 0, ' ', 0, 0, 0, 0, 1}},
  };
  for (const RunSeed& run : runs) {
    good = Write(dir + "/imaging_run/" + run.name, 0, run.disk, run.header) && good;
  }
  // Flux images of a disk's first cylinder (of its first side only, for a
  // SuperCard Pro image of two revolutions: the small seeds stay small).
  emulated::Disk model;
  std::string error;
  emulated::LoadTrd(samples::MakeTrDosDisk("FLUXSEED", 1), model, error);
  emulated::Disk oneSide = model;
  oneSide.sides = 1;
  oneSide.tracks.resize(1);
  samples::FluxFaults faults;
  faults.jitterNs = 150;
  faults.driftPercent = 2;
  faults.weak = {{0, 0, 3, 10, 4, {0}}};
  const struct {
    const char* target;
    std::vector<uint8_t> bytes;
  } fluxSeeds[] = {
      {"flux_scp", samples::WriteScp(small ? oneSide : model, small ? 1 : 2, faults)},
      {"flux_hfe", samples::WriteHfe(model)},
      {"flux_mfi", samples::WriteMfi(model)},
      {"flux_hxc_mfm", samples::WriteHxcMfm(model)},
      {"flux_kryoflux", samples::WriteKryoFluxStream(model.tracks[0], 0, 0, small ? 1 : 2, faults)},
  };
  for (const auto& seed : fluxSeeds) {
    mkdir((dir + "/" + seed.target).c_str(), 0777);
    good = samples::WriteFile(dir + "/" + seed.target + "/first-cylinder", seed.bytes) && good;
  }
  if (!good) fprintf(stderr, "make_fuzz_seeds: cannot write the seeds into %s\n", dir.c_str());
  return good ? 0 : 1;
}
