// Writes the sample disks and fault scripts into a folder:
//   make_sample_disks <folder>
#include <cstdio>
#include <string>

#include "SampleDisks.h"

namespace {

bool WriteText(const std::string& path, const char* text) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = std::fputs(text, file) >= 0;
  return std::fclose(file) == 0 && written;
}

// A worn TR-DOS disk: one sector reads at the third try, one keeps a data CRC
// error (its data is saved all the same), one has lost its data mark.
const char* const TrDosFaults =
    "# A worn disk: sectors that need tries, and two that never read cleanly\n"
    "bad 2 0 5 crc 2      # reads at the third try\n"
    "bad 7 1 12 crc       # a data CRC error on every read: saved as read\n"
    "bad 12 0 3 nodam     # no data address mark: nothing to save\n";

const char* const IsDosFaults =
    "# A worn iS-DOS disk\n"
    "bad 3 1 2 crc 3      # reads at the fourth try\n"
    "bad 9 0 9 crc        # a data CRC error on every read: saved as read\n"
    "bad 15 1 4 idcrc     # a damaged ID field: nothing to save\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_disks <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const bool ok = samples::WriteFile(folder + "/sample.trd", samples::MakeTrDosDisk("ZXGAMES")) &&
                  samples::WriteFile(folder + "/sample.isd", samples::MakeIsDosDisk("WORKDISK")) &&
                  WriteText(folder + "/worn-trdos.faults", TrDosFaults) &&
                  WriteText(folder + "/worn-isdos.faults", IsDosFaults);
  if (!ok) {
    std::fprintf(stderr, "make_sample_disks: cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
