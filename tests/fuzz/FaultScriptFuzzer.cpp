// The fault-script parser, given any text, and the faults it accepts laid on a
// small TR-DOS disk. A refusal names the line and quotes no more than a few
// dozen characters of it, however long the line.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "FakeServices.h"
#include "SampleDisks.h"
#include "platform/emulated/DiskImage.h"
#include "platform/emulated/FaultScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  emulated::FaultScript script;
  std::string error;
  if (!emulated::ParseFaultScript(text, "faults", script, error)) {
    if (error.rfind("faults:", 0) != 0) fuzzing::Fault();
    if (error.size() > 240) fuzzing::Fault();
    return 0;
  }
  static const std::vector<uint8_t> image = samples::MakeTrDosDisk("FAULTY", 3);
  emulated::Disk disk;
  if (!emulated::LoadTrd(image, disk, error)) fuzzing::Fault();
  const size_t tracks = disk.tracks.size();
  if (!emulated::ApplyDiskFaults(script, disk, error)) {
    if (error.empty()) fuzzing::Fault();
    return 0;
  }
  if (disk.tracks.size() != tracks) fuzzing::Fault();
  return 0;
}
