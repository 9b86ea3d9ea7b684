// Decodes a flux image as the emulated drive does when the image is put in it,
// and says what it found: the benchmark measures this program's CPU time and
// peak memory for a five-revolution dump of a whole disk.
#include <stdio.h>

#include <string>

#include "platform/emulated/DiskImage.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: flux_decode IMAGE\n");
    return 2;
  }
  emulated::Disk disk;
  std::string error;
  if (!emulated::LoadDiskImageFile(argv[1], disk, error)) {
    fprintf(stderr, "flux_decode: %s\n", error.c_str());
    return 2;
  }
  size_t sectors = 0, clean = 0;
  for (emulated::DiskTrack& track : disk.tracks) {
    for (size_t turn = 0; turn <= track.laterRevolutions.size(); ++turn) {
      for (const emulated::DiskSector& sector : track.Revolution(turn).sectors) {
        ++sectors;
        if (sector.st1 == 0 && sector.st2 == 0) ++clean;
      }
    }
  }
  printf("%s: %zu sectors in all revolutions, %zu clean\n", disk.description.c_str(), sectors,
         clean);
  return 0;
}
