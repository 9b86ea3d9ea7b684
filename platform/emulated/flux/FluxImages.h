// The flux and bitcell images that USB flux readers and emulators write, read
// as the disk in the emulated drive. Each is recognised by its signature,
// never by its file name, and taken as untrusted input: every offset, length
// and count is checked against the file, and a file that cannot be used is
// refused with the reason.
//   SuperCard Pro (.scp)   flux, in ticks of 25 ns, several revolutions a track
//   HxC (.hfe) version 1   bit cells, one revolution, both sides interleaved
//   MAME (.mfi)            flux positions, one revolution, zlib per track
//   HxC's older .mfm       bit cells, one revolution per track side
//   KryoFlux stream files  flux, several revolutions, one file a track side
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/emulated/Disk.h"
#include "platform/emulated/flux/FluxTrack.h"
#include "platform/emulated/flux/ImageSource.h"

namespace emulated::flux {

// Whether the file begins as one of these images does (the first bytes of it
// suffice to tell, given the whole file to look further where needed).
bool IsFluxImage(const ImageSource& file);

// Chooses the reader by the signature.
bool LoadFluxImage(const ImageSource& file, Disk& disk, std::string& error);

bool LoadScp(const ImageSource& file, Disk& disk, std::string& error);
bool LoadHfe(const ImageSource& file, Disk& disk, std::string& error);
bool LoadMfi(const ImageSource& file, Disk& disk, std::string& error);
bool LoadHxcMfm(const ImageSource& file, Disk& disk, std::string& error);

// KryoFlux stream files: whether the file begins as one does; the revolutions
// of one file; and the whole dump, from the path of any of its files (named
// trackNN.S.raw, the others beside it).
bool IsKryoFluxStream(const ImageSource& file);
bool ReadKryoFluxStream(const ImageSource& file, FluxTrack& track, std::string& error);
bool LoadKryoFlux(const std::string& path, Disk& disk, std::string& error);

// No flux image these programs read comes near this size.
constexpr uint64_t kLargestFluxFile = uint64_t{512} * 1024 * 1024;

}  // namespace emulated::flux
