// CRC-32 and SHA-1 of an image, as the `crc32` tool and `sha1sum` give them,
// whether the bytes come in one piece or in pieces of any size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Texts.h"
#include "textutil/Checksums.h"

namespace {

std::string Digest(const std::vector<uint8_t>& bytes, size_t piece) {
  ImageChecksums sums;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const size_t count = bytes.size() - at < piece ? bytes.size() - at : piece;
    ChecksumsAdd(sums, bytes.data() + at, static_cast<uint16_t>(count));
  }
  const ImageDigest digest = ChecksumsFinish(sums);
  EXPECT_EQ(digest.bytes, bytes.size());
  const ShortText text = DigestText(digest);
  return std::string(reinterpret_cast<const char*>(text.Bytes()), text.Length());
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Checksums, AreThoseOfCrc32AndSha1sumInPiecesOfAnySize) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* expected;
  };
  std::vector<uint8_t> image(655360);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 3);
  const Case cases[] = {
      {{}, "CRC-32 00000000, SHA-1 da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {Bytes("123456789"), "CRC-32 cbf43926, SHA-1 f7c3bc1d808e04732adf679965ccc34ca7ae3441"},
      // 56 bytes: the length no longer fits the block it ends in.
      {Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "CRC-32 171a3f5f, SHA-1 84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::vector<uint8_t>(1000000, 'a'),
       "CRC-32 dc25bfbc, SHA-1 34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // A whole 80-cylinder TR-DOS image's worth.
      {image, "CRC-32 fdeee858, SHA-1 7ede58589c74e90f517f8b2fcb29e8e66ca7671a"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{4096}, size_t{65535}}) {
      EXPECT_EQ(Digest(c.bytes, piece), c.expected) << c.bytes.size() << " bytes by " << piece;
    }
  }
}

// Blocks taken in short steps, between pieces of other lengths, give the sums
// of the same bytes taken at once.
TEST(Checksums, TakenInStepsAreTheSameAsTakenAtOnce) {
  std::vector<uint8_t> bytes(4096 + 64 * 3 + 7);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 7));
  ImageChecksums whole, stepped;
  ChecksumsAdd(whole, bytes.data(), static_cast<uint16_t>(bytes.size()));
  size_t at = 0;
  int steps = 0;
  for (; at + 64 <= 4096; at += 64) {
    while (!ChecksumsStep(stepped, bytes.data() + at)) ++steps;
  }
  EXPECT_EQ(steps, 64 * 3) << "the steps of a block: CRC-32, SHA-1's schedule, two halves";
  ChecksumsAdd(stepped, bytes.data() + at, 7);  // off the blocks' boundary:
  at += 7;
  for (; at < bytes.size(); at += 64) {
    EXPECT_TRUE(ChecksumsStep(stepped, bytes.data() + at)) << "one step";
  }
  EXPECT_TRUE(ChecksumsFinish(whole) == ChecksumsFinish(stepped));
}

TEST(Checksums, TellImagesApartByAnyByte) {
  std::vector<uint8_t> image(8192, 0xE5);
  ImageChecksums first, second;
  ChecksumsAdd(first, image.data(), 8192);
  image[5000] ^= 0x01;
  ChecksumsAdd(second, image.data(), 8192);
  EXPECT_FALSE(ChecksumsFinish(first) == ChecksumsFinish(second));
}

}  // namespace
