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

void Sha1Block(Sha1& sha) {
  // The 80-word schedule kept as a ring of 16 words, computed as it is used.
  uint32_t w[16];
  for (uint8_t i = 0; i < 16; ++i) {
    const uint8_t* b = sha.block + i * 4;
    w[i] = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
  }
  uint32_t a = sha.state[0], b = sha.state[1], c = sha.state[2], d = sha.state[3], e = sha.state[4];
  for (uint8_t t = 0; t < 80; ++t) {
    if (t >= 16) {
      const uint32_t mixed = w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15];
      w[t & 15] = Rotate(mixed, 1);
    }
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32_t next = Rotate(a, 5) + f + e + k + w[t & 15];
    e = d;
    d = c;
    c = Rotate(b, 30);
    b = a;
    a = next;
  }
  sha.state[0] += a;
  sha.state[1] += b;
  sha.state[2] += c;
  sha.state[3] += d;
  sha.state[4] += e;
  sha.used = 0;
}

void Sha1Byte(Sha1& sha, uint8_t byte) {
  sha.block[sha.used++] = byte;
  if (sha.used == 64) Sha1Block(sha);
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
  // A block at a time: the bytes are copied in a tight loop, with no call per byte.
  while (count > 0) {
    uint8_t room = static_cast<uint8_t>(64 - sha.used);
    if (count < room) room = static_cast<uint8_t>(count);
    uint8_t* to = sha.block + sha.used;
    for (uint8_t i = 0; i < room; ++i) to[i] = bytes[i];
    bytes += room;
    count = static_cast<uint16_t>(count - room);
    sha.used = static_cast<uint8_t>(sha.used + room);
    if (sha.used == 64) Sha1Block(sha);
  }
}

void Sha1Finish(Sha1& sha, uint8_t digest[20]) {
  // The length in bits, big-endian over 64 bits: bytes times eight.
  const uint32_t bitsHigh = sha.bytesHigh << 3 | sha.bytesLow >> 29;
  const uint32_t bitsLow = sha.bytesLow << 3;
  Sha1Byte(sha, 0x80);
  while (sha.used != 56) Sha1Byte(sha, 0);
  for (int8_t shift = 24; shift >= 0; shift -= 8)
    Sha1Byte(sha, static_cast<uint8_t>(bitsHigh >> shift));
  for (int8_t shift = 24; shift >= 0; shift -= 8)
    Sha1Byte(sha, static_cast<uint8_t>(bitsLow >> shift));
  for (uint8_t i = 0; i < 20; ++i) {
    digest[i] = static_cast<uint8_t>(sha.state[i / 4] >> (24 - 8 * (i % 4)));
  }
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
