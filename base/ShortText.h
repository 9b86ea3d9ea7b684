// A short text: at most 255 single-byte characters, positions counted from 1.
// A value type with its storage inside, so that texts can be passed and returned
// freely without touching the heap. Only the characters and the NUL after them
// are ever written: a text made on the stack clears no 256 bytes first.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

class ShortText {
 public:
  static constexpr uint8_t Capacity = 255;

  constexpr ShortText() { ClearRest(); }
  // From a NUL-terminated string; characters beyond the capacity are dropped.
  constexpr ShortText(const char* text) {  // NOLINT(google-explicit-constructor)
    if (text != nullptr) {
      while (text[length_] != '\0' && length_ < Capacity) {
        bytes_[length_] = static_cast<uint8_t>(text[length_]);
        ++length_;
      }
    }
    ClearRest();
  }
  constexpr ShortText(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count && length_ < Capacity; ++i) {
      bytes_[length_++] = bytes[i];
    }
    ClearRest();
  }

  // A string literal in place of the text, with no text made of it first.
  [[gnu::noinline]] constexpr ShortText& operator=(const char* text) {
    length_ = 0;
    bytes_[0] = 0;
    return Append(text);
  }

  constexpr uint8_t Length() const { return length_; }
  constexpr bool Empty() const { return length_ == 0; }

  // The character at a position from 1 to Length(); 0 outside that range.
  constexpr uint8_t At(int position) const {
    return (position >= 1 && position <= length_) ? bytes_[position - 1] : 0;
  }
  constexpr void Set(int position, uint8_t character) {
    if (position >= 1 && position <= length_) bytes_[position - 1] = character;
  }

  // Appending beyond the capacity drops the characters that do not fit.
  constexpr ShortText& Append(uint8_t character) {
    if (length_ < Capacity) {
      bytes_[length_++] = character;
      bytes_[length_] = 0;
    }
    return *this;
  }
  constexpr ShortText& Append(const ShortText& other) {
    for (int i = 1; i <= other.Length(); ++i) Append(other.At(i));
    return *this;
  }
  // Character by character, with no text of 256 bytes in between: the DOS
  // programs' stack is small.
  constexpr ShortText& Append(const char* text) {
    if (text != nullptr) {
      for (; *text != '\0'; ++text) Append(static_cast<uint8_t>(*text));
    }
    return *this;
  }

  // Made in one place, not at every use: each joining copies a whole text.
  [[gnu::noinline]] constexpr ShortText operator+(const ShortText& other) const {
    ShortText result = *this;
    result.Append(other);
    return result;
  }
  // As Append(const char*): no text made of the characters first.
  [[gnu::noinline]] constexpr ShortText operator+(const char* text) const {
    ShortText result = *this;
    result.Append(text);
    return result;
  }

  constexpr bool operator==(const ShortText& other) const {
    if (length_ != other.length_) return false;
    for (int i = 0; i < length_; ++i) {
      if (bytes_[i] != other.bytes_[i]) return false;
    }
    return true;
  }
  constexpr bool operator!=(const ShortText& other) const { return !(*this == other); }
  // Against a string literal, with no text made of it first.
  [[gnu::noinline]] constexpr bool operator==(const char* text) const {
    int i = 0;
    for (; i < length_; ++i) {
      if (text[i] == '\0' || bytes_[i] != static_cast<uint8_t>(text[i])) return false;
    }
    return text[i] == '\0';
  }

  // The characters as bytes, followed by a NUL (a text may hold NULs of its own).
  constexpr const uint8_t* Bytes() const { return bytes_; }
  const char* CString() const { return reinterpret_cast<const char*>(bytes_); }

 private:
  // The NUL after the characters; a text made before the program starts (a
  // variable of a file's) is constant, and has every byte set.
  constexpr void ClearRest() {
    if (std::is_constant_evaluated()) {
      for (int i = length_; i <= Capacity; ++i) bytes_[i] = 0;
    } else {
      bytes_[length_] = 0;
    }
  }

  uint8_t length_ = 0;
  uint8_t bytes_[Capacity + 1];
};

// A string literal and a text after it.
[[gnu::noinline]] constexpr ShortText operator+(const char* text, const ShortText& other) {
  ShortText result(text);
  result.Append(other);
  return result;
}
