// The two checksums that catalogues of preserved disks give for an image:
// CRC-32 (the IEEE polynomial, as zlib and the `crc32` tool compute it) and
// SHA-1 (as `sha1sum` gives it). Both are taken a piece at a time, as the
// bytes go past, so that an image never has to be held at once; they use
// 32-bit arithmetic only (no 64-bit division, no floating point), a few dozen
// bytes of state, CRC-32's table (1 KiB) and SHA-1's static working area (320
// bytes), which suits the 16-bit DOS build.
#pragma once

#include <stdint.h>

#include "base/ShortText.h"

struct Crc32 {
  uint32_t remainder = 0xFFFFFFFFu;
};
void Crc32Add(Crc32& crc, const uint8_t* bytes, uint16_t count);
uint32_t Crc32Value(const Crc32& crc);

struct Sha1 {
  uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  uint32_t bytesLow = 0;  // the length so far, in bytes, over two words
  uint32_t bytesHigh = 0;
  uint8_t block[64] = {};
  uint8_t used = 0;  // bytes of `block` filled
};
void Sha1Add(Sha1& sha, const uint8_t* bytes, uint16_t count);
// The digest of what was added; `sha` is used up by it.
void Sha1Finish(Sha1& sha, uint8_t digest[20]);

// Both at once: what a run writes, and what it reads back.
struct ImageChecksums {
  Crc32 crc;
  Sha1 sha;
  uint32_t bytes = 0;
  // A block taken in steps: the step it is at, and SHA-1's words meanwhile.
  uint8_t step = 0;
  uint32_t working[5] = {};
};
void ChecksumsAdd(ImageChecksums& sums, const uint8_t* bytes, uint16_t count);
// The next 64 bytes taken in short steps, a few hundred instructions each, so
// that a program can look between them at what a disk needs of it: each call
// takes one step, and true tells that the block is in. The block stays as it
// is until then, and no other sums are taken meanwhile (SHA-1's working area
// is one). After sums of a length that is no multiple of 64, the block is
// taken in one step.
bool ChecksumsStep(ImageChecksums& sums, const uint8_t* block);

// What the checksums came to, for the summary and the map.
struct ImageDigest {
  uint32_t crc32;
  uint8_t sha1[20];
  uint32_t bytes;
};
ImageDigest ChecksumsFinish(ImageChecksums& sums);
bool operator==(const ImageDigest& a, const ImageDigest& b);
// "CRC-32 cbf43926, SHA-1 a9993e36...": lower-case hexadecimal, as crc32 and
// sha1sum print them.
ShortText DigestText(const ImageDigest& digest);
// The CRC-32 and SHA-1 of a digest's text as DigestText writes it, from
// position `at` of a text, which then stands after it (the length, which the
// text does not give, is 0); false when there is none there.
bool ReadDigestText(const ShortText& text, int& at, ImageDigest& digest);
