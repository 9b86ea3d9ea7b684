// The tests' own writer of flux images: a disk of the emulated drive's disk
// model recorded as a formatter lays out its tracks in MFM, then read back as
// a flux reader would record it, with the faults of real dumps: jitter on
// every transition, a drive whose speed drifts around the revolution, weak
// spots whose flux is noise (other noise in each revolution), transitions that
// are not there. Written as a SuperCard Pro image (several revolutions) or an
// HFE image (the bit cells of one clean revolution), as KryoFlux stream files,
// and as MAME's and HxC's older images for the tests of their readers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/emulated/Disk.h"

namespace samples {

struct FluxFaults {
  // A stretch of a sector's data field, from byte `first` for `count` bytes:
  // its flux is noise in the revolutions listed (every revolution when none).
  struct Weak {
    int cylinder, side, sector;
    size_t first, count;
    std::vector<int> revolutions;
  };
  // One transition left out in a sector's data field: the clock transition
  // (a clock cell between two 0 bits) or the data transition of a 1 bit at or
  // after byte `byte`, in the revolutions listed (every one when none).
  struct Dropout {
    int cylinder, side, sector;
    size_t byte;
    bool clock;
    std::vector<int> revolutions;
  };

  uint32_t seed = 1;
  double jitterNs = 0;      // each transition off by up to this much either way
  double driftPercent = 0;  // the speed wanders this much around each revolution
  unsigned rpm = 300;       // the drive the dump was taken in
  std::vector<Weak> weak;
  std::vector<Dropout> dropouts;
};

// The cells of a track side as a formatter records it at its data rate and 300
// rpm: one byte a cell (0 or 1), from the index on.
std::vector<uint8_t> RecordTrack(const emulated::DiskTrack& track, int cylinder, int side,
                                 const FluxFaults& faults, int revolution);

std::vector<uint8_t> WriteScp(const emulated::Disk& disk, int revolutions,
                              const FluxFaults& faults = {});
std::vector<uint8_t> WriteHfe(const emulated::Disk& disk);
// MAME's flux image and HxC's older bitcell image of one clean revolution.
std::vector<uint8_t> WriteMfi(const emulated::Disk& disk);
std::vector<uint8_t> WriteHxcMfm(const emulated::Disk& disk);
// A KryoFlux dump: the stream of one track side, and the files of the whole
// disk (trackNN.S.raw) in a folder.
std::vector<uint8_t> WriteKryoFluxStream(const emulated::DiskTrack& track, int cylinder, int side,
                                         int revolutions, const FluxFaults& faults = {});
bool WriteKryoFlux(const emulated::Disk& disk, int revolutions, const FluxFaults& faults,
                   const std::string& folder);

}  // namespace samples
