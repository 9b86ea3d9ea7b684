// Which files of a TR-DOS disk its bad sectors hurt, as the disk's own
// catalogue tells them: each sector not read clean belongs to a file, to the
// catalogue, or to free space (which includes the sectors of deleted files,
// which the catalogue no longer names, and the unused rest of the first track).
#pragma once

#include <stdint.h>

#include "base/ShortText.h"
#include "frontend/Catalogue.h"
#include "frontend/SectorRecord.h"

namespace damage {

using LineSink = void (*)(const ShortText& line);

class DamagedFiles {
 public:
  // `statuses` are those of the sector record, one a sector of the image from
  // its start, `sectors` of them. `system` holds the first nine sectors of the
  // image (trdos::SystemBytes), or is null when they could not be read back.
  // The statuses must stay as they are for the lines below.
  void Inspect(const sector_map::SectorStatuses& statuses, const uint8_t* system, uint16_t sectors);
  // Forgets the last inspection (a run that is not TR-DOS, or has not ended).
  void Forget();

  // The lines for the closing summary, without the program's name: none when
  // every sector read clean.
  void Tell(LineSink line) const;
  // The lines for the map's comments, each without its "# ": the summary's, and
  // one for each damaged file with its sectors not read clean.
  void TellInMap(LineSink line) const;

  // A file's state for the catalogue list: "clean", "3 of 40 not read clean",
  // "3 of 40 not read clean (1 not read)", "12 of 40 not read" or "not read"
  // (no run read its sectors: ESC, or a stop, ended it before), or empty when
  // there are no statuses.
  ShortText FileState(uint16_t firstIndex, uint8_t sectors) const;

 private:
  static constexpr uint8_t MostNamed = 12;  // damaged files kept for the lines

  struct Damaged {
    trdos::File file;
    uint16_t hurt;
  };

  struct Inspection {
    bool done;
    bool unreadable;                   // the first sectors could not be read back from the image
    bool noCatalogue;                  // sector 9 read clean, but is no TR-DOS disk information
    uint8_t firstHurtCatalogueSector;  // 0..7, or None
    bool infoHurt;
    uint8_t outside;  // entries pointing outside the image
    trdos::File firstOutside;
    uint16_t hurt;
    uint16_t hurtFree;
    uint16_t hurtCatalogue;
    uint8_t damagedCount;  // all damaged files, even those not kept
    Damaged damaged[MostNamed];
  };

  bool Hurt(uint16_t index) const;
  uint16_t HurtIn(uint16_t first, uint8_t sectors) const;
  uint8_t TrustedEntries() const;
  bool Owned(const uint8_t* system, uint16_t index) const;
  void CatalogueLines(LineSink sink) const;
  bool CatalogueTrusted() const;
  void DamageLine(LineSink sink) const;
  uint8_t StatusCharacter(uint16_t index) const;

  Inspection seen_ = {};
  const sector_map::SectorStatuses* statuses_ = nullptr;  // null: not inspected
  uint16_t statusCount_ = 0;
};

}  // namespace damage
