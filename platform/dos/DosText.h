// The command tail and the environment block, as DOS hands them to a program.
#pragma once

#include <stdint.h>

#include "base/ShortText.h"

// The command tail (PSP:0081, its length at PSP:0080) split at every character
// of code 0x20 or below: how many parameters it holds, and parameter `index`
// from 1 (empty beyond the count).
uint8_t ParameterCount(const uint8_t* tail, uint8_t length);
ShortText Parameter(const uint8_t* tail, uint8_t length, uint8_t index);

// The value of NAME in an environment block: NAME=VALUE strings, each ended by
// a NUL, the block ended by an empty string. `byteAt(offset)` reads the block
// (which lies outside the program's segment); `limit` bounds the search for a
// block that has lost its end. The name is compared exactly, as DOS keeps it.
template <typename ByteAt>
ShortText EnvironmentSetting(ByteAt byteAt, uint16_t limit, const ShortText& name) {
  uint16_t at = 0;
  while (at < limit && byteAt(at) != 0) {
    // One string: does it begin with the name and an equals sign?
    int matched = 0;
    while (matched < name.Length() && at + matched < limit &&
           byteAt(static_cast<uint16_t>(at + matched)) == name.At(matched + 1)) {
      ++matched;
    }
    uint16_t end = static_cast<uint16_t>(at + matched);
    const bool found = matched == name.Length() && end < limit && byteAt(end) == '=';
    ShortText value;
    if (found) {
      for (++end; end < limit && byteAt(end) != 0; ++end) value.Append(byteAt(end));
      return value;
    }
    while (end < limit && byteAt(end) != 0) ++end;
    at = static_cast<uint16_t>(end + 1);
  }
  return ShortText();
}
