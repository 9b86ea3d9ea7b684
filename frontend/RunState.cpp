#include "frontend/RunState.h"

using sector_map::MapRun;
using sector_map::NotRead;
using sector_map::SectorStatuses;

namespace {

// Up to where the statuses are true of the image: in a first pass, sectors of
// cylinders not yet wholly in the image count as not read; a later pass
// starts from the statuses of the map it updates, which are true of the image
// throughout.
unsigned Known(const RunState& run, uint8_t cylindersDone, unsigned end) {
  if (run.record.pass != 1) return end;
  const unsigned known = cylindersDone * SectorsPerCylinder(run);
  return known < end ? known : end;
}

MapRun RunFrom(const SectorStatuses& statuses, unsigned index, unsigned known, unsigned end) {
  unsigned status = NotRead;
  for (const unsigned first = index; index < known;) {
    const unsigned here = statuses.At(index);
    if (index == first) status = here;
    if (here != status) break;
    ++index;
    while (index % 4 == 0 && index + 4 <= known && statuses.Quad(index) == status * 0x55)
      index += 4;
  }
  if (index >= known && status == NotRead) index = end;
  return MapRun{static_cast<uint16_t>(index), static_cast<uint8_t>(status)};
}

}  // namespace

MapRun MapRunFrom(const RunState& run, unsigned index, unsigned end) {
  return RunFrom(run.statuses, index, Known(run, run.record.cylindersDone, end), end);
}

MapRun MappedRunFrom(const RunState& run, unsigned index, unsigned end) {
  return RunFrom(run.mapped, index, Known(run, run.record.mapCylindersDone, end), end);
}
