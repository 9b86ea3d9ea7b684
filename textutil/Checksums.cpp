#include "textutil/Checksums.h"

#include "textutil/TextUtil.h"

namespace {

// The reflected IEEE polynomial, a byte at a time: the remainders of the 256
// bytes, worked out when the program is built.
struct CrcTable {
  uint32_t remainders[256];
  constexpr CrcTable() : remainders() {
    for (uint32_t byte = 0; byte < 256; ++byte) {
      uint32_t r = byte;
      for (int bit = 0; bit < 8; ++bit) r = (r & 1) != 0 ? (r >> 1) ^ 0xEDB88320u : r >> 1;
      remainders[byte] = r;
    }
  }
};
constexpr CrcTable Crc;

// The rounds are written out whole even where the code is compiled for its
// size: a call for each would cost more than the round.
[[gnu::always_inline]] inline uint32_t Rotate(uint32_t value, uint8_t bits) {
  return (value << bits) | (value >> (32 - bits));
}

// The block's 80-word schedule, worked out before the rounds. Static, so that
// the 16-bit code reaches it without a register to point at it.
uint32_t schedule[80];

// What a round of each quarter mixes of b, c and d: rounds 0-19 choose c or d
// by b, 40-59 take the majority, the others the parity; and its constant.
template <int Quarter>
[[gnu::always_inline]] inline uint32_t Mix(uint32_t b, uint32_t c, uint32_t d) {
  if (Quarter == 0) return ((c ^ d) & b) ^ d;
  if (Quarter == 2) return (b & c) | ((b | c) & d);
  return b ^ c ^ d;
}
constexpr uint32_t RoundConstants[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};

// One round: e takes in a turned by 5 bits, the mix of b, c and d, the
// quarter's constant and the schedule's word, and b is turned by 30 bits. The
// next round finds them renamed (a is the old e, b the old a, ...): five
// rounds written out one after another bring each word back to its name.
template <int Quarter>
[[gnu::always_inline]] inline void Round(uint32_t a, uint32_t& b, uint32_t c, uint32_t d,
                                         uint32_t& e, uint32_t word) {
  e += Rotate(a, 5) + Mix<Quarter>(b, c, d) + RoundConstants[Quarter] + word;
  b = Rotate(b, 30);
}

template <int Quarter>
inline void Rounds(uint32_t* v) {
  uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4];
  const uint32_t* w = schedule + 20 * Quarter;
  for (uint8_t i = 0; i < 4; ++i, w += 5) {
    Round<Quarter>(a, b, c, d, e, w[0]);
    Round<Quarter>(e, a, b, c, d, w[1]);
    Round<Quarter>(d, e, a, b, c, w[2]);
    Round<Quarter>(c, d, e, a, b, w[3]);
    Round<Quarter>(b, c, d, e, a, w[4]);
  }
  v[0] = a;
  v[1] = b;
  v[2] = c;
  v[3] = d;
  v[4] = e;
}

// The schedule of the 64 bytes at `bytes`.
void Sha1Schedule(const uint8_t* bytes) {
  uint32_t* w = schedule;
  for (uint8_t t = 0; t < 16; ++t, bytes += 4) {
    w[t] = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  }
  for (uint8_t t = 16; t < 80; ++t) w[t] = Rotate(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
}

// The 64 bytes at `bytes` into the state.
void Sha1Block(uint32_t state[5], const uint8_t* bytes) {
  Sha1Schedule(bytes);
  uint32_t v[5] = {state[0], state[1], state[2], state[3], state[4]};
  Rounds<0>(v);
  Rounds<1>(v);
  Rounds<2>(v);
  Rounds<3>(v);
  for (uint8_t i = 0; i < 5; ++i) state[i] += v[i];
}

void CountBytes(Sha1& sha, uint16_t count) {
  const uint32_t before = sha.bytesLow;
  sha.bytesLow += count;
  if (sha.bytesLow < before) ++sha.bytesHigh;
}

void PutBigEndian(uint8_t* to, uint32_t value) {
  for (int8_t shift = 24; shift >= 0; shift -= 8) *to++ = static_cast<uint8_t>(value >> shift);
}

}  // namespace

void Crc32Add(Crc32& crc, const uint8_t* bytes, uint16_t count) {
  uint32_t r = crc.remainder;
  for (uint16_t i = 0; i < count; ++i) r = (r >> 8) ^ Crc.remainders[(r ^ bytes[i]) & 0xFF];
  crc.remainder = r;
}

uint32_t Crc32Value(const Crc32& crc) { return crc.remainder ^ 0xFFFFFFFFu; }

void Sha1Add(Sha1& sha, const uint8_t* bytes, uint16_t count) {
  CountBytes(sha, count);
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

bool ChecksumsStep(ImageChecksums& sums, const uint8_t* block) {
  Sha1& sha = sums.sha;
  if (sha.used != 0) {
    ChecksumsAdd(sums, block, 64);
    return true;
  }
  switch (sums.step++) {
    case 0:
      Crc32Add(sums.crc, block, 64);
      return false;
    case 1:
      Sha1Schedule(block);
      for (uint8_t i = 0; i < 5; ++i) sums.working[i] = sha.state[i];
      return false;
    case 2:
      Rounds<0>(sums.working);
      Rounds<1>(sums.working);
      return false;
    default:
      Rounds<2>(sums.working);
      Rounds<3>(sums.working);
      for (uint8_t i = 0; i < 5; ++i) sha.state[i] += sums.working[i];
      CountBytes(sha, 64);
      sums.bytes += 64;
      sums.step = 0;
      return true;
  }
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

// The digest's text: "CRC-32 ", eight digits, ", SHA-1 ", forty digits.
constexpr const char* CrcName = "CRC-32 ";
constexpr const char* ShaName = ", SHA-1 ";

void AppendHex(ShortText& text, uint8_t byte) {
  static const char digits[] = "0123456789abcdef";
  text.Append(static_cast<uint8_t>(digits[byte >> 4]));
  text.Append(static_cast<uint8_t>(digits[byte & 15]));
}

// Lower-case hexadecimal digits, exactly `count` of them, at `at`, which moves
// past them: each byte into `into`, or the whole into `word`.
bool HexDigits(const ShortText& text, int& at, uint8_t count, uint8_t* into, uint32_t* word) {
  uint32_t value = 0;
  for (uint8_t i = 0; i < count; ++i) {
    const uint8_t c = text.At(at++);
    const uint8_t v = c >= '0' && c <= '9'   ? static_cast<uint8_t>(c - '0')
                      : c >= 'a' && c <= 'f' ? static_cast<uint8_t>(c - 'a' + 10)
                                             : 0xFF;
    if (v == 0xFF) return false;
    value = value << 4 | v;
    if (into != nullptr && i % 2 == 1) into[i / 2] = static_cast<uint8_t>(value);
  }
  if (word != nullptr) *word = value;
  return true;
}

}  // namespace

ShortText DigestText(const ImageDigest& digest) {
  ShortText text(CrcName);
  for (int8_t shift = 24; shift >= 0; shift -= 8) {
    AppendHex(text, static_cast<uint8_t>(digest.crc32 >> shift));
  }
  text.Append(ShaName);
  for (uint8_t i = 0; i < 20; ++i) AppendHex(text, digest.sha1[i]);
  return text;
}

bool ReadDigestText(const ShortText& text, int& at, ImageDigest& digest) {
  digest = ImageDigest{};
  return TakePhrase(text, at, CrcName) && HexDigits(text, at, 8, nullptr, &digest.crc32) &&
         TakePhrase(text, at, ShaName) && HexDigits(text, at, 40, digest.sha1, nullptr);
}
