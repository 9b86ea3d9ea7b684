#include "textutil/Checksums.h"

namespace {

// The reflected IEEE polynomial, four bits at a time: a 16-entry table keeps
// the data small where a byte-wide table would take a kilobyte.
constexpr uint32_t CrcNibbles[16] = {
    0x00000000u, 0x1DB71064u, 0x3B6E20C8u, 0x26D930ACu, 0x76DC4190u, 0x6B6B51F4u,
    0x4DB26158u, 0x5005713Cu, 0xEDB88320u, 0xF00F9344u, 0xD6D6A3E8u, 0xCB61B38Cu,
    0x9B64C2B0u, 0x86D3D2D4u, 0xA00AE278u, 0xBDBDF21Cu,
};

uint32_t Rotate(uint32_t value, uint8_t bits) { return (value << bits) | (value >> (32 - bits)); }

// The block being taken in: its 80-word schedule, worked out before the
// rounds, and its working words round by round: round t works on a =
// window[t + 4], b = window[t + 3], c = window[t + 2], d = window[t + 1] and
// e = window[t]. A round writes only the next round's a, above, and its b
// turned by 30 bits, where the next round finds its c; the other words are
// renamed by moving on one place. They are static, so that the 16-bit code
// reaches them without a register to point at them.
uint32_t schedule[80];
uint32_t window[85];

// A quarter of the block's rounds: twenty, from round `first`, with their
// constant. What a round mixes of b, c and d: rounds 0-19 choose c or d by b,
// 40-59 take the majority (in two parts that share no bit, so that adding
// them is taking either), the others the parity.
void Sha1Quarter(uint32_t first, uint32_t k) {
  for (uint32_t t = first, end = first + 20; t != end; ++t) {
    uint32_t* v = window + t;
    const uint32_t b = v[3], c = v[2], d = v[1];
    uint32_t sum = Rotate(v[4], 5) + v[0] + k + schedule[t];
    if (first == 0) {
      sum += ((c ^ d) & b) ^ d;
    } else if (first == 40) {
      sum += b & c;
      sum += (b ^ c) & d;
    } else {
      sum += b ^ c ^ d;
    }
    v[5] = sum;
    v[3] = Rotate(b, 30);
  }
}

// The 64 bytes at `bytes` into the state.
void Sha1Block(uint32_t state[5], const uint8_t* bytes) {
  uint32_t* w = schedule;
  for (uint8_t t = 0; t < 16; ++t, bytes += 4) {
    w[t] = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  }
  for (uint8_t t = 16; t < 80; ++t) w[t] = Rotate(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  for (uint8_t i = 0; i < 5; ++i) window[4 - i] = state[i];
  Sha1Quarter(0, 0x5A827999u);
  Sha1Quarter(20, 0x6ED9EBA1u);
  Sha1Quarter(40, 0x8F1BBCDCu);
  Sha1Quarter(60, 0xCA62C1D6u);
  for (uint8_t i = 0; i < 5; ++i) state[i] += window[84 - i];
}

void PutBigEndian(uint8_t* to, uint32_t value) {
  for (int8_t shift = 24; shift >= 0; shift -= 8) *to++ = static_cast<uint8_t>(value >> shift);
}

}  // namespace

void Crc32Add(Crc32& crc, const uint8_t* bytes, uint16_t count) {
  uint32_t r = crc.remainder;
  for (uint16_t i = 0; i < count; ++i) {
    r ^= bytes[i];
    r = (r >> 4) ^ CrcNibbles[r & 15];
    r = (r >> 4) ^ CrcNibbles[r & 15];
  }
  crc.remainder = r;
}

uint32_t Crc32Value(const Crc32& crc) { return crc.remainder ^ 0xFFFFFFFFu; }

void Sha1Add(Sha1& sha, const uint8_t* bytes, uint16_t count) {
  const uint32_t before = sha.bytesLow;
  sha.bytesLow += count;
  if (sha.bytesLow < before) ++sha.bytesHigh;
  // Whole blocks straight from the bytes; only a block's start or end that
  // comes in another piece is gathered in `block`.
  while (count > 0) {
    if (sha.used == 0 && count >= 64) {
      Sha1Block(sha.state, bytes);
      bytes += 64;
      count = static_cast<uint16_t>(count - 64);
      continue;
    }
    sha.block[sha.used++] = *bytes++;
    --count;
    if (sha.used == 64) {
      Sha1Block(sha.state, sha.block);
      sha.used = 0;
    }
  }
}

void Sha1Finish(Sha1& sha, uint8_t digest[20]) {
  // The padding: a 1 bit, the 0 bits that end the last block 8 bytes short of
  // its end, and the length in bits, big-endian over 64 bits.
  uint8_t tail[72] = {0x80};
  const uint8_t zeros = static_cast<uint8_t>((55 - sha.used) & 63);
  PutBigEndian(tail + 1 + zeros, sha.bytesHigh << 3 | sha.bytesLow >> 29);
  PutBigEndian(tail + 5 + zeros, sha.bytesLow << 3);
  Sha1Add(sha, tail, static_cast<uint16_t>(9 + zeros));
  for (uint8_t i = 0; i < 5; ++i) PutBigEndian(digest + 4 * i, sha.state[i]);
}

void ChecksumsAdd(ImageChecksums& sums, const uint8_t* bytes, uint16_t count) {
  Crc32Add(sums.crc, bytes, count);
  Sha1Add(sums.sha, bytes, count);
  sums.bytes += count;
}

ImageDigest ChecksumsFinish(ImageChecksums& sums) {
  ImageDigest digest;
  digest.crc32 = Crc32Value(sums.crc);
  Sha1Finish(sums.sha, digest.sha1);
  digest.bytes = sums.bytes;
  return digest;
}

bool operator==(const ImageDigest& a, const ImageDigest& b) {
  if (a.crc32 != b.crc32 || a.bytes != b.bytes) return false;
  for (uint8_t i = 0; i < 20; ++i) {
    if (a.sha1[i] != b.sha1[i]) return false;
  }
  return true;
}

namespace {

void AppendHex(ShortText& text, uint8_t byte) {
  static const char digits[] = "0123456789abcdef";
  text.Append(static_cast<uint8_t>(digits[byte >> 4]));
  text.Append(static_cast<uint8_t>(digits[byte & 15]));
}

}  // namespace

ShortText DigestText(const ImageDigest& digest) {
  ShortText text("CRC-32 ");
  for (int8_t shift = 24; shift >= 0; shift -= 8) {
    AppendHex(text, static_cast<uint8_t>(digest.crc32 >> shift));
  }
  text.Append(", SHA-1 ");
  for (uint8_t i = 0; i < 20; ++i) AppendHex(text, digest.sha1[i]);
  return text;
}
