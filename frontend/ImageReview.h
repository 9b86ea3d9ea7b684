// What a finished run (or pass) says of the image it leaves: the file read
// back from the disk, with its CRC-32 and SHA-1 and a comparison with what the
// run wrote, and which files of the disk its bad sectors hurt.
#pragma once

#include <stdint.h>

#include "base/Services.h"
#include "base/ShortText.h"
#include "frontend/DamagedFiles.h"
#include "frontend/RunState.h"
#include "profiles/DiskProfile.h"
#include "textutil/Checksums.h"

// The exit status of a run whose image, read back, differs from what it wrote.
constexpr int WriteFaultStatus = 9;

// The run's image is created empty: what it writes is summed from here on,
// to be compared with what is read back. A pass over an image made before
// (`fromEmpty` false) writes only some of it: its image is read back and
// summed, with nothing to compare.
void BeginImageSums(RunState& run, bool fromEmpty = true);
// Bytes appended to the image, in order.
void ImageBytesWritten(const uint8_t* bytes, uint16_t count);
// The same for the next 64 bytes, a short step at a time (ChecksumsStep):
// true once they are in.
bool ImageBlockWrittenStep(const uint8_t* block);

// After the last write, with the image closed: reads it back whole, and looks
// at the catalogue of a TR-DOS disk against the sector record. An update pass
// that rewrote sectors in place calls it too; when the sums of what was written
// do not cover the whole file, the checksums are given without the comparison.
void ReviewImage(RunState& run, const ShortText& imageName);
// The image read back differs from what the run wrote.
bool ImageWriteFault();

// The checksums of an open file read whole from its start, a track side at a
// time through the profile's track buffer.
ImageDigest DigestOfFile(FileHandle file, const DiskProfile& profile);

// The lines for the closing summary and for the map's comments.
void TellReview(const RunState& run, damage::LineSink line);
void TellChecksumsInMap(damage::LineSink line);
