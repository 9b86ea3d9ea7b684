// The record of what every sector slot of the image holds: kept beside the image
// as a map in GNU ddrescue's mapfile format (which ddrescuelog and ddrescueview
// read), rewritten after every cylinder so that a run stopped by a signal, a
// crash or a power cut leaves a map that is true up to its last whole cylinder,
// and summed up in one closing line on the error channel.
//
// Each block of the map is a run of sectors of one status:
//   +  read clean
//   -  not read cleanly: the 0x42 filler, or data saved with a CRC error
//   ?  not read: zeros written because a key cut the cylinder short, and every
//      cylinder after an ESC end or a stop from outside
#pragma once

#include <stdint.h>

#include "base/Services.h"
#include "base/ShortText.h"
#include "frontend/Options.h"
#include "frontend/RunState.h"
#include "profiles/DiskProfile.h"

// The map's name for an image: the image's name with its last extension
// replaced by ".map" (ZXGAMES.trd gives ZXGAMES.map, game.v1.trd game.v1.map,
// mydisk mydisk.map); empty when that would not fit a short text.
ShortText MapFileName(const ShortText& imageName, const DiskProfile& profile);

// The name a new map is written under beside the map it replaces, before it
// takes its place: the map's with ".mp~" for ".map" (ZXGAMES.mp~).
ShortText NewMapFileName(const ShortText& map);

// Whether a map goes beside each image: the setting DISC_MAP is not "off".
bool MapWanted();
// The name of the map the run makes for an image of this name; empty when it
// makes none (DISC_MAP is off, the name would not fit, the image has it).
ShortText PlannedMapName(const ShortText& imageName, const DiskProfile& profile);

// Starts the record of an image that has just been created, with its map file
// (just created beside it, or -1 when there is none), side 1 read with the
// head number the run's head test found, and says what to report if the
// program is stopped from outside. Without `labelRead` the label sector could
// not be read, and the label is not known.
void BeginSectorMap(RunState& run, const ImagingOptions& options, const DiskProfile& profile,
                    uint8_t dataRate, const ShortText& label, const ShortText& image,
                    FileHandle mapFile, bool labelRead = true);
// A pass over an image made before, whose statuses the map beside it has just
// given (MapReader): it goes on as pass `pass` over cylinders `firstTrack` to
// `lastTrack`, and rewrites that map.
void BeginUpdateMap(RunState& run, const ImagingOptions& options, const DiskProfile& profile,
                    uint8_t dataRate, const ShortText& label, const ShortText& image,
                    const ShortText& map, uint8_t firstTrack, uint8_t lastTrack, uint32_t pass);
// Whether the sector in a slot is to be read: every one in a first pass, in a
// later pass those the record does not have as read clean.
bool SectorNeedsReading(const RunState& run, uint8_t cylinder, uint8_t head, uint8_t slot);
// Whether, in a later pass, the image holds data saved with a CRC error for the
// sector in a slot, as the map said: that data is one more vote when the
// sector's reads are combined. The map says so, never the bytes, which may
// be anything (a saved sector of zeros is common).
bool SectorHoldsSavedData(const RunState& run, uint8_t cylinder, uint8_t head, uint8_t slot);
// The sectors a later pass is to read.
uint16_t SectorsToRead(const RunState& run);
// What the tries of the sector in a slot (from 0) gave. Nothing is recorded
// when no map was begun (test mode).
void RecordSector(RunState& run, uint8_t cylinder, uint8_t head, uint8_t slot,
                  const SectorOutcome& outcome);
// Both sides of the cylinder are in the image: the map is rewritten to say so.
void RecordCylinderDone(RunState& run, uint8_t cylinder);
// Side 1 is read with the other head number from this cylinder on.
void RecordSideOneHeadNumberSwitch(RunState& run, uint8_t cylinder);
// ESC ended the run after this cylinder.
void RecordEscape(RunState& run, uint8_t cylinder);
// The run ended by itself: the last map, and the file closed.
void EndSectorMap(RunState& run);
