// The lines of a file, one at a time, as the map's reader and a pass's copy
// of the heading read them.
#pragma once

#include <stdint.h>

#include "base/Services.h"
#include "base/ShortText.h"

// A line longer than a short text is cut and `cut` says so. Reads in small
// pieces, so that no whole file is held.
class FileLines {
 public:
  explicit FileLines(FileHandle file) : file_(file) {}
  bool Next(ShortText& line, bool& cut);

 private:
  FileHandle file_;
  uint8_t chunk_[128];
  uint16_t at_ = 0;
  uint16_t have_ = 0;
};
