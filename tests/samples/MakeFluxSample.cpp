// Writes a SuperCard Pro dump of the sample TR-DOS disk, five revolutions a
// track with jitter and a drive whose speed drifts 2 %, for the benchmark.
#include <stdio.h>

#include <string>

#include "FluxWriter.h"
#include "SampleDisks.h"
#include "platform/emulated/DiskImage.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_flux_sample FILE.scp\n");
    return 2;
  }
  emulated::Disk disk;
  std::string error;
  if (!emulated::LoadTrd(samples::MakeTrDosDisk("SAMPLE"), disk, error)) return 1;
  samples::FluxFaults faults;
  faults.jitterNs = 150;
  faults.driftPercent = 2;
  if (!samples::WriteFile(argv[1], samples::WriteScp(disk, 5, faults))) {
    fprintf(stderr, "make_flux_sample: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
