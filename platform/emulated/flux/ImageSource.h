// An image file read where its reader asks rather than whole: a flux image of
// a whole disk is tens of megabytes, of which one track is needed at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace emulated::flux {

class ImageSource {
 public:
  virtual ~ImageSource() = default;
  virtual uint64_t Size() const = 0;
  // `length` bytes from `offset`; false when the file does not hold them all
  // or they cannot be read.
  virtual bool Read(uint64_t offset, size_t length, uint8_t* into) const = 0;

  bool Read(uint64_t offset, size_t length, std::vector<uint8_t>& into) const {
    into.resize(length);
    return Read(offset, length, into.data());
  }
  bool Holds(uint64_t offset, uint64_t length) const {
    return offset <= Size() && length <= Size() - offset;
  }
};

// Numbers as these images store them: little-endian.
inline uint16_t Le16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
inline uint32_t Le32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// The bytes of a file already in memory.
class BytesSource final : public ImageSource {
 public:
  BytesSource(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  explicit BytesSource(const std::vector<uint8_t>& bytes)
      : BytesSource(bytes.data(), bytes.size()) {}
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, size_t length, uint8_t* into) const override;

 private:
  const uint8_t* bytes_;
  size_t size_;
};

// An open file, read with pread where asked. A read that fails keeps its
// reason for the message.
class FileSource final : public ImageSource {
 public:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, size_t length, uint8_t* into) const override;
  const std::string& Failure() const { return failure_; }

 private:
  int fd_;
  uint64_t size_;
  mutable std::string failure_;
};

}  // namespace emulated::flux
