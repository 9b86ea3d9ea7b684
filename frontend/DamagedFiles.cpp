#include "frontend/DamagedFiles.h"

#include "frontend/Catalogue.h"
#include "frontend/SectorRecord.h"
#include "textutil/TextUtil.h"

namespace damage {
namespace {

using trdos::File;

constexpr uint8_t MostNamed = 12;  // damaged files kept for the lines
constexpr uint8_t None = 0xFF;

struct Damaged {
  File file;
  uint16_t hurt;
};

struct Inspection {
  bool done;
  bool unreadable;                   // the first sectors could not be read back from the image
  bool noCatalogue;                  // sector 9 read clean, but is no TR-DOS disk information
  uint8_t firstHurtCatalogueSector;  // 0..7, or None
  bool infoHurt;
  uint8_t outside;  // entries pointing outside the image
  File firstOutside;
  uint16_t hurt;
  uint16_t hurtFree;
  uint16_t hurtCatalogue;
  uint8_t damagedCount;  // all damaged files, even those not kept
  Damaged damaged[MostNamed];
};

Inspection seen;
bool inspected = false;  // the sector record's statuses hold for the lines
uint16_t statusCount = 0;

bool Hurt(uint16_t index) { return sector_map::SectorStatus(index) != sector_map::ReadClean; }

uint16_t HurtIn(uint16_t first, uint8_t sectors) {
  uint16_t hurt = 0;
  for (uint16_t i = first; i < first + sectors && i < statusCount; ++i) hurt += Hurt(i);
  return hurt;
}

void AddPlace(ShortText& line, const File& file) {
  line.Append("track ");
  AppendDecimal(line, file.firstTrack);
  line.Append(" sector ");
  AppendDecimal(line, file.firstSector);
  line.Append(", ");
  AppendDecimal(line, file.sectors);
  line.Append(file.sectors == 1 ? " sector" : " sectors");
}

// How many catalogue entries can be trusted: those in the sectors before the
// first one that did not read clean.
uint8_t TrustedEntries() {
  return seen.firstHurtCatalogueSector == None
             ? trdos::MostEntries
             : static_cast<uint8_t>(seen.firstHurtCatalogueSector * 16);
}

bool Owned(const uint8_t* system, uint16_t index) {
  File file;
  for (uint8_t e = 0; e < TrustedEntries(); ++e) {
    const trdos::EntryKind kind = trdos::EntryAt(system, e, file);
    if (kind == trdos::EndOfList) break;
    if (kind != trdos::Listed || !trdos::FitsImage(file, statusCount)) continue;
    if (index >= file.FirstIndex() && index < file.FirstIndex() + file.sectors) return true;
  }
  return false;
}

void CatalogueLines(LineSink sink) {
  ShortText line;
  if (seen.unreadable) {
    sink("the catalogue could not be read back from the image: its damage is not put to files");
    return;
  }
  if (seen.noCatalogue) {
    sink(
        "the disk has no TR-DOS catalogue (sector 9 of cylinder 0 side 0 has no 0x10 at byte "
        "0xE7): its damage is not put to files");
    return;
  }
  if (seen.firstHurtCatalogueSector != None) {
    line.Append("the catalogue is not clean (sector ");
    AppendDecimal(line, seen.firstHurtCatalogueSector + 1u);
    line.Append(" of cylinder 0 side 0 did not read clean): ");
    if (seen.firstHurtCatalogueSector == 0) {
      line.Append("none of its entries can be trusted, and no file is named");
    } else {
      line.Append(seen.firstHurtCatalogueSector == 1 ? "only the files of its sector 1"
                                                     : "only the files of its sectors 1 to ");
      if (seen.firstHurtCatalogueSector > 1) AppendDecimal(line, seen.firstHurtCatalogueSector);
      line.Append(" can be trusted");
    }
    sink(line);
    line = ShortText();
  }
  if (seen.infoHurt) {
    sink(
        "the disk information (sector 9 of cylinder 0 side 0) did not read clean: its free space "
        "and label cannot be trusted");
  }
  if (seen.outside > 0) {
    line.Append("the catalogue is damaged: ");
    AppendDecimal(line, seen.outside);
    line.Append(seen.outside == 1 ? " entry points" : " entries point");
    line.Append(" outside the image and ");
    line.Append(seen.outside == 1 ? "is" : "are");
    line.Append(" not trusted (");
    trdos::AppendName(line, seen.firstOutside);
    line.Append(", ");
    AddPlace(line, seen.firstOutside);
    line.Append(")");
    sink(line);
  }
}

bool CatalogueTrusted() {
  return !seen.unreadable && !seen.noCatalogue && seen.firstHurtCatalogueSector == None &&
         !seen.infoHurt && seen.outside == 0;
}

void DamageLine(LineSink sink) {
  if (seen.unreadable || seen.noCatalogue) return;
  ShortText line;
  if (seen.damagedCount == 0) {
    if (CatalogueTrusted()) {
      sink("every file on the disk read clean");
    } else if (seen.firstHurtCatalogueSector != 0) {
      sink("every file the catalogue still names read clean");
    }
    return;
  }
  line.Append("damaged: ");
  // Room is kept at the end for what is not named, and for the free space.
  constexpr uint8_t Reserve = 64;
  uint8_t named = 0;
  for (uint8_t i = 0; i < seen.damagedCount && i < MostNamed; ++i) {
    const Damaged& d = seen.damaged[i];
    if (line.Length() + 30 > ShortText::Capacity - Reserve) break;
    if (i > 0) line.Append(", ");
    trdos::AppendName(line, d.file);
    line.Append(" (");
    AppendDecimal(line, d.hurt);
    line.Append(" of ");
    AppendDecimal(line, d.file.sectors);
    if (i == 0) line.Append(" sectors");
    line.Append(")");
    ++named;
  }
  if (named < seen.damagedCount) {
    line.Append(" and ");
    AppendDecimal(line, seen.damagedCount - named);
    line.Append(" more");
  }
  if (seen.hurtCatalogue > 0) {
    line.Append("; ");
    AppendDecimal(line, seen.hurtCatalogue);
    line.Append(" in the catalogue");
  }
  if (seen.hurtFree > 0) {
    line.Append("; ");
    AppendDecimal(line, seen.hurtFree);
    line.Append(seen.hurtFree == 1 ? " bad sector in free space only"
                                   : " bad sectors in free space only");
  }
  sink(line);
}

uint8_t StatusCharacter(uint16_t index) {
  return sector_map::SectorStatus(index) == sector_map::NotRead ? '?' : '-';
}

}  // namespace

void ForgetFiles() {
  seen = Inspection{};
  inspected = false;
  statusCount = 0;
}

void InspectFiles(const uint8_t* system, uint16_t sectors) {
  ForgetFiles();
  inspected = true;
  statusCount = sectors;
  seen.done = true;
  seen.firstHurtCatalogueSector = None;
  for (uint16_t i = 0; i < sectors; ++i) seen.hurt += Hurt(i);
  if (system == nullptr || sectors < TrDosSectors) {
    seen.unreadable = true;
    return;
  }
  for (uint8_t s = 0; s < trdos::CatalogueSectors; ++s) {
    if (Hurt(s)) {
      seen.firstHurtCatalogueSector = s;
      break;
    }
  }
  seen.infoHurt = Hurt(trdos::InfoSector);
  seen.noCatalogue = !seen.infoHurt && !trdos::InfoOf(system).trDos;
  if (seen.noCatalogue) return;
  seen.hurtCatalogue = HurtIn(0, trdos::InfoSector + 1);

  File file;
  for (uint8_t e = 0; e < TrustedEntries(); ++e) {
    const trdos::EntryKind kind = trdos::EntryAt(system, e, file);
    if (kind == trdos::EndOfList) break;
    if (kind != trdos::Listed) continue;
    if (!trdos::FitsImage(file, sectors)) {
      if (seen.outside++ == 0) seen.firstOutside = file;
      continue;
    }
    const uint16_t hurt = HurtIn(file.FirstIndex(), file.sectors);
    if (hurt == 0) continue;
    if (seen.damagedCount < MostNamed) seen.damaged[seen.damagedCount] = {file, hurt};
    ++seen.damagedCount;
  }
  for (uint16_t i = trdos::InfoSector + 1; i < sectors; ++i) {
    if (Hurt(i) && !Owned(system, i)) ++seen.hurtFree;
  }
}

void TellDamage(LineSink sink) {
  if (!seen.done || seen.hurt == 0) return;
  CatalogueLines(sink);
  DamageLine(sink);
}

void TellDamageInMap(LineSink sink) {
  if (!seen.done || seen.hurt == 0) return;
  TellDamage(sink);
  // Each damaged file with its sectors not read clean, as logical
  // track/sector and the map's status of it.
  constexpr uint8_t MostSectorsShown = 16;
  for (uint8_t i = 0; i < seen.damagedCount && i < MostNamed; ++i) {
    const Damaged& d = seen.damaged[i];
    ShortText line("  ");
    trdos::AppendName(line, d.file);
    line.Append(" from ");
    AddPlace(line, d.file);
    line.Append(": ");
    AppendDecimal(line, d.hurt);
    line.Append(" not read clean:");
    uint8_t shown = 0;
    for (uint16_t s = 0; s < d.file.sectors; ++s) {
      const uint16_t index = static_cast<uint16_t>(d.file.FirstIndex() + s);
      if (index >= statusCount || !Hurt(index)) continue;
      if (shown++ == MostSectorsShown) {
        line.Append(" ...");
        break;
      }
      line.Append(' ');
      AppendDecimal(line, index / TrDosSectors);
      line.Append('/');
      AppendDecimal(line, index % TrDosSectors);
      line.Append(' ');
      line.Append(StatusCharacter(index));
    }
    sink(line);
  }
  if (seen.damagedCount > MostNamed) {
    ShortText line("  ... and ");
    AppendDecimal(line, seen.damagedCount - MostNamed);
    line.Append(" more damaged files");
    sink(line);
  }
}

ShortText FileState(uint16_t firstIndex, uint8_t sectors) {
  if (!inspected) return ShortText();
  const uint16_t hurt = HurtIn(firstIndex, sectors);
  if (hurt == 0) return "clean";
  uint16_t notRead = 0;
  for (uint16_t i = firstIndex; i < firstIndex + sectors && i < statusCount; ++i)
    notRead += sector_map::SectorStatus(i) == sector_map::NotRead;
  // Sectors a run never read (ESC, a stop): the image may end before them.
  if (notRead == sectors) return "not read";
  ShortText state;
  AppendDecimal(state, hurt);
  state.Append(" of ");
  AppendDecimal(state, sectors);
  state.Append(notRead == hurt ? " not read" : " not read clean");
  if (notRead > 0 && notRead < hurt) {
    state.Append(" (");
    AppendDecimal(state, notRead);
    state.Append(" not read)");
  }
  return state;
}

}  // namespace damage
