// What a controller reading in MFM finds in one revolution of flux: the data
// separator turns the transitions into bit cells, a framer finds the sync marks
// (A1 with its missing clock, three times, then the mark: FE for an ID field,
// FB or F8 for a data field), and the fields are read and their CRCs checked.
// The result is the revolution as the emulated drive shows it: each sector's
// ID, whether its ID or data failed the CRC or its data mark never came, its
// data, a deleted data mark, and where it passed the head.
#pragma once

#include <stdint.h>

#include "platform/emulated/Disk.h"
#include "platform/emulated/flux/FluxTrack.h"

namespace emulated::flux {

// The data rate, kb/s, whose bit cell the revolution's transitions fit: 250,
// 300, 500 or 1000. 0 when they fit none (an unformatted track).
unsigned FluxDataRate(const FluxRevolution& revolution);

// One revolution read at that data rate. The places are in the revolution's
// own time, from its index pulse.
DiskTrack DecodeRevolution(const FluxRevolution& revolution, unsigned rateKbps);

// The CRC of ID and data fields (CCITT: x^16 + x^12 + x^5 + 1, preset to FFFF),
// carried on over more bytes.
uint16_t FieldCrc(const uint8_t* bytes, size_t length, uint16_t crc = 0xFFFF);

}  // namespace emulated::flux
