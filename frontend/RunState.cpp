#include "frontend/RunState.h"

using sector_map::MapRun;
using sector_map::NotRead;

MapRun MapRunFrom(const RunState& run, unsigned index, unsigned end, bool mapped) {
  const sector_map::SectorStatuses& statuses = mapped ? run.mapped : run.statuses;
  unsigned known = end;
  if (run.record.pass == 1)
    known =
        (mapped ? run.record.mapCylindersDone : run.record.cylindersDone) * SectorsPerCylinder(run);
  if (known > end) known = end;
  unsigned status = NotRead;
  for (const unsigned first = index; index < known;) {
    const unsigned here = statuses.At(static_cast<uint16_t>(index));
    if (index == first) status = here;
    if (here != status) break;
    ++index;
    while (index % 4 == 0 && index + 4 <= known &&
           statuses.Quad(static_cast<uint16_t>(index)) == status * 0x55)
      index += 4;
  }
  if (index >= known && status == NotRead) index = end;
  return MapRun{static_cast<uint16_t>(index), static_cast<uint8_t>(status)};
}
