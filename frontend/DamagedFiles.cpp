#include "frontend/DamagedFiles.h"

#include "textutil/TextUtil.h"

namespace damage {
namespace {

using trdos::File;

constexpr uint8_t None = 0xFF;

void AddPlace(ShortText& line, const File& file) {
  line.Append("track ");
  AppendDecimal(line, file.firstTrack);
  line.Append(" sector ");
  AppendDecimal(line, file.firstSector);
  line.Append(", ");
  AppendDecimal(line, file.sectors);
  line.Append(file.sectors == 1 ? " sector" : " sectors");
}

}  // namespace

bool DamagedFiles::Hurt(uint16_t index) const {
  return statuses_->At(index) != sector_map::ReadClean;
}

uint16_t DamagedFiles::HurtIn(uint16_t first, uint8_t sectors) const {
  uint16_t hurt = 0;
  for (uint16_t i = first; i < first + sectors && i < statusCount_; ++i) hurt += Hurt(i);
  return hurt;
}

// How many catalogue entries can be trusted: those in the sectors before the
// first one that did not read clean.
uint8_t DamagedFiles::TrustedEntries() const {
  return seen_.firstHurtCatalogueSector == None
             ? trdos::MostEntries
             : static_cast<uint8_t>(seen_.firstHurtCatalogueSector * 16);
}

bool DamagedFiles::Owned(const uint8_t* system, uint16_t index) const {
  File file;
  for (uint8_t e = 0; e < TrustedEntries(); ++e) {
    const trdos::EntryKind kind = trdos::EntryAt(system, e, file);
    if (kind == trdos::EndOfList) break;
    if (kind != trdos::Listed || !trdos::FitsImage(file, statusCount_)) continue;
    if (index >= file.FirstIndex() && index < file.FirstIndex() + file.sectors) return true;
  }
  return false;
}

void DamagedFiles::CatalogueLines(LineSink sink) const {
  ShortText line;
  if (seen_.unreadable) {
    sink("the catalogue could not be read back from the image: its damage is not put to files");
    return;
  }
  if (seen_.noCatalogue) {
    sink(
        "the disk has no TR-DOS catalogue (sector 9 of cylinder 0 side 0 has no 0x10 at byte "
        "0xE7): its damage is not put to files");
    return;
  }
  if (seen_.firstHurtCatalogueSector != None) {
    line.Append("the catalogue is not clean (sector ");
    AppendDecimal(line, seen_.firstHurtCatalogueSector + 1u);
    line.Append(" of cylinder 0 side 0 did not read clean): ");
    if (seen_.firstHurtCatalogueSector == 0) {
      line.Append("none of its entries can be trusted, and no file is named");
    } else {
      line.Append(seen_.firstHurtCatalogueSector == 1 ? "only the files of its sector 1"
                                                      : "only the files of its sectors 1 to ");
      if (seen_.firstHurtCatalogueSector > 1) AppendDecimal(line, seen_.firstHurtCatalogueSector);
      line.Append(" can be trusted");
    }
    sink(line);
    line = ShortText();
  }
  if (seen_.infoHurt) {
    sink(
        "the disk information (sector 9 of cylinder 0 side 0) did not read clean: its free space "
        "and label cannot be trusted");
  }
  if (seen_.outside > 0) {
    line.Append("the catalogue is damaged: ");
    AppendDecimal(line, seen_.outside);
    line.Append(seen_.outside == 1 ? " entry points" : " entries point");
    line.Append(" outside the image and ");
    line.Append(seen_.outside == 1 ? "is" : "are");
    line.Append(" not trusted (");
    trdos::AppendName(line, seen_.firstOutside);
    line.Append(", ");
    AddPlace(line, seen_.firstOutside);
    line.Append(")");
    sink(line);
  }
}

bool DamagedFiles::CatalogueTrusted() const {
  return !seen_.unreadable && !seen_.noCatalogue && seen_.firstHurtCatalogueSector == None &&
         !seen_.infoHurt && seen_.outside == 0;
}

void DamagedFiles::DamageLine(LineSink sink) const {
  if (seen_.unreadable || seen_.noCatalogue) return;
  ShortText line;
  if (seen_.damagedCount == 0) {
    if (CatalogueTrusted()) {
      sink("every file on the disk read clean");
    } else if (seen_.firstHurtCatalogueSector != 0) {
      sink("every file the catalogue still names read clean");
    }
    return;
  }
  line.Append("damaged: ");
  // Room is kept at the end for what is not named, and for the free space.
  constexpr uint8_t Reserve = 64;
  uint8_t named = 0;
  for (uint8_t i = 0; i < seen_.damagedCount && i < MostNamed; ++i) {
    const Damaged& d = seen_.damaged[i];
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
  if (named < seen_.damagedCount) {
    line.Append(" and ");
    AppendDecimal(line, seen_.damagedCount - named);
    line.Append(" more");
  }
  if (seen_.hurtCatalogue > 0) {
    line.Append("; ");
    AppendDecimal(line, seen_.hurtCatalogue);
    line.Append(" in the catalogue");
  }
  if (seen_.hurtFree > 0) {
    line.Append("; ");
    AppendDecimal(line, seen_.hurtFree);
    line.Append(seen_.hurtFree == 1 ? " bad sector in free space only"
                                    : " bad sectors in free space only");
  }
  sink(line);
}

uint8_t DamagedFiles::StatusCharacter(uint16_t index) const {
  return statuses_->At(index) == sector_map::NotRead ? '?' : '-';
}

void DamagedFiles::Forget() {
  seen_ = Inspection{};
  statuses_ = nullptr;
  statusCount_ = 0;
}

void DamagedFiles::Inspect(const sector_map::SectorStatuses& statuses, const uint8_t* system,
                           uint16_t sectors) {
  Forget();
  statuses_ = &statuses;
  statusCount_ = sectors;
  seen_.done = true;
  seen_.firstHurtCatalogueSector = None;
  for (uint16_t i = 0; i < sectors; ++i) seen_.hurt += Hurt(i);
  if (system == nullptr || sectors < TrDosSectors) {
    seen_.unreadable = true;
    return;
  }
  for (uint8_t s = 0; s < trdos::CatalogueSectors; ++s) {
    if (Hurt(s)) {
      seen_.firstHurtCatalogueSector = s;
      break;
    }
  }
  seen_.infoHurt = Hurt(trdos::InfoSector);
  seen_.noCatalogue = !seen_.infoHurt && !trdos::InfoOf(system).trDos;
  if (seen_.noCatalogue) return;
  seen_.hurtCatalogue = HurtIn(0, trdos::InfoSector + 1);

  File file;
  for (uint8_t e = 0; e < TrustedEntries(); ++e) {
    const trdos::EntryKind kind = trdos::EntryAt(system, e, file);
    if (kind == trdos::EndOfList) break;
    if (kind != trdos::Listed) continue;
    if (!trdos::FitsImage(file, sectors)) {
      if (seen_.outside++ == 0) seen_.firstOutside = file;
      continue;
    }
    const uint16_t hurt = HurtIn(file.FirstIndex(), file.sectors);
    if (hurt == 0) continue;
    if (seen_.damagedCount < MostNamed) seen_.damaged[seen_.damagedCount] = {file, hurt};
    ++seen_.damagedCount;
  }
  for (uint16_t i = trdos::InfoSector + 1; i < sectors; ++i) {
    if (Hurt(i) && !Owned(system, i)) ++seen_.hurtFree;
  }
}

void DamagedFiles::Tell(LineSink sink) const {
  if (!seen_.done || seen_.hurt == 0) return;
  CatalogueLines(sink);
  DamageLine(sink);
}

void DamagedFiles::TellInMap(LineSink sink) const {
  if (!seen_.done || seen_.hurt == 0) return;
  Tell(sink);
  // Each damaged file with its sectors not read clean, as logical
  // track/sector and the map's status of it.
  constexpr uint8_t MostSectorsShown = 16;
  for (uint8_t i = 0; i < seen_.damagedCount && i < MostNamed; ++i) {
    const Damaged& d = seen_.damaged[i];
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
      if (index >= statusCount_ || !Hurt(index)) continue;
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
  if (seen_.damagedCount > MostNamed) {
    ShortText line("  ... and ");
    AppendDecimal(line, seen_.damagedCount - MostNamed);
    line.Append(" more damaged files");
    sink(line);
  }
}

ShortText DamagedFiles::FileState(uint16_t firstIndex, uint8_t sectors) const {
  if (statuses_ == nullptr) return ShortText();
  const uint16_t hurt = HurtIn(firstIndex, sectors);
  if (hurt == 0) return "clean";
  uint16_t notRead = 0;
  for (uint16_t i = firstIndex; i < firstIndex + sectors && i < statusCount_; ++i)
    notRead += statuses_->At(i) == sector_map::NotRead;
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
