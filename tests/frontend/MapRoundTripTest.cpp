// Every kind of map the programs leave beside an image reads back as what was
// written into it: the map of a run that ended, was killed or was cut short by
// ESC, of a pass over one of them or over a map GNU ddrescue merged, of a disk
// whose label sector is dead, with sectors saved with a CRC error among the
// lost ones, and with more sectors not read cleanly than its list names. A
// phrase the writer writes and the reader does not find again fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/Services.h"
#include "driver/FloppyController.h"
#include "frontend/ImageReview.h"
#include "frontend/MapReader.h"
#include "frontend/RunState.h"
#include "frontend/SectorMap.h"
#include "fuzz/FakeServices.h"
#include "profiles/DiskProfile.h"
#include "textutil/Checksums.h"

namespace {

using sector_map::Lost;
using sector_map::NotRead;
using sector_map::ReadClean;
using sector_map::SavedWithCrcError;

// What the tries of a sector gave, one character a sector in image order:
// '+' read clean, 's' saved with a CRC error, 'x' lost, 'k' not read again
// with the data saved before kept, '.' never tried (a key cut its side short;
// in a pass, a sector the pass leaves alone).
SectorOutcome OutcomeOf(char kind) {
  switch (kind) {
    case '+':
      return {FdcOk, 1, false, 0, 0};
    case 's': {
      SectorOutcome saved = {FdcBadSector, 5, true, 0x20, 0x20};
      saved.reads = 5;
      saved.differing = 3;
      return saved;
    }
    case 'k': {
      SectorOutcome kept = {FdcSectorNotFound, 5, false, 0x04, 0};
      kept.keptEarlier = true;
      return kept;
    }
    default:
      return {FdcSectorNotFound, 5, false, 0x04, 0};
  }
}

uint8_t StatusOf(char kind) {
  switch (kind) {
    case '+':
      return ReadClean;
    case 's':
    case 'k':
      return SavedWithCrcError;
    case 'x':
      return Lost;
    default:
      return NotRead;
  }
}

// How the run or pass that wrote the map ended.
enum class End { Itself, Killed, Escape };

struct Kind {
  const char* name;
  const DiskProfile* profile = &TrDosProfile;
  uint8_t firstTrack = 0;
  uint8_t lastTrack = 3;
  bool labelRead = true;
  std::string plan;  // of the run that made the image, a character a sector (OutcomeOf)
  End end = End::Itself;
  uint8_t lastCylinder = 0;  // Killed: the last whole cylinder; Escape: the one ESC ended
  // Over the map the first run left: a pass ('.' where it reads nothing).
  std::string pass = "";
  // In place of the first run's map, one that GNU ddrescue merged.
  bool ddrescue = false;
};

class MapRoundTrip {
 public:
  explicit MapRoundTrip(const Kind& kind) : kind_(kind), profile_(*kind.profile) {
    dos_.parameters = {"a:", image_};
    Platform platform;
    platform.dos = &dos_;
    BindPlatform(platform);
  }
  ~MapRoundTrip() {
    SetStopHandler(nullptr);
    BindPlatform(Platform{});
  }

  // Writes the maps the case makes, then reads the last back into `facts` and
  // `statuses`; false with `why` when the reader refuses it.
  bool WriteAndRead(sector_map::MapFacts& facts, sector_map::SectorStatuses& statuses,
                    std::string& why) {
    if (kind_.ddrescue) {
      MergedByDdrescue();
    } else {
      FirstRun();
    }
    if (!kind_.pass.empty()) Pass();
    ShortText reason;
    const bool read = sector_map::ReadMapFile(map_.c_str(), image_.c_str(), profile_, ImageSize(),
                                              facts, reason, statuses);
    why = reason.CString();
    return read;
  }

  // What the map on the disk must say of each sector.
  uint8_t Expected(uint16_t index) const { return expected_.at(index); }
  uint16_t Sectors() const { return static_cast<uint16_t>(expected_.size()); }
  uint32_t ImageSize() { return static_cast<uint32_t>(dos_.files[image_].size()); }
  std::string MapText() {
    const std::vector<uint8_t>& bytes = dos_.files[map_];
    return std::string(bytes.begin(), bytes.end());
  }
  ImageDigest ImageDigestNow() {
    ImageChecksums sums;
    const std::vector<uint8_t>& bytes = dos_.files[image_];
    for (size_t at = 0; at < bytes.size(); at += 1024)
      ChecksumsAdd(sums, bytes.data() + at,
                   static_cast<uint16_t>(std::min<size_t>(1024, bytes.size() - at)));
    return ChecksumsFinish(sums);
  }

 private:
  uint16_t PerCylinder() const { return static_cast<uint16_t>(2 * profile_.SectorsPerTrack); }

  ImagingOptions Options() const {
    ImagingOptions options{};
    options.FirstTrack = kind_.firstTrack;
    options.LastTrack = kind_.lastTrack;
    options.MaxTries = 5;
    options.ImageName = image_.c_str();
    return options;
  }

  // The image grows by whole cylinders, as a run writes it.
  void WriteCylinder(uint8_t cylinder) {
    std::vector<uint8_t>& image = dos_.files[image_];
    for (uint32_t i = 0; i < 2u * profile_.TrackSideBytes; ++i)
      image.push_back(static_cast<uint8_t>(i * 7 + cylinder));
  }

  void Record(uint8_t cylinder, const std::string& plan) {
    for (uint16_t i = 0; i < PerCylinder(); ++i) {
      const uint16_t index =
          static_cast<uint16_t>((cylinder - kind_.firstTrack) * PerCylinder() + i);
      const char kind = plan.at(index);
      if (kind == '.') continue;
      RecordSector(run_, cylinder, static_cast<uint8_t>(i / profile_.SectorsPerTrack),
                   static_cast<uint8_t>(i % profile_.SectorsPerTrack), OutcomeOf(kind));
    }
  }

  void FirstRun() {
    const Kind& first = kind_;
    const ImagingOptions options = Options();
    run_.sideOneHeadZero = true;
    BeginImageSums(run_, false);
    BeginSectorMap(run_, options, profile_, Rate250, kind_.labelRead ? "LABEL" : "", image_.c_str(),
                   dos_.CreateFile(map_.c_str()), kind_.labelRead);
    dos_.files[image_];
    const uint8_t last = first.end == End::Itself ? kind_.lastTrack : first.lastCylinder;
    for (uint8_t c = kind_.firstTrack; c <= last; ++c) {
      WriteCylinder(c);
      Record(c, first.plan);
      RecordCylinderDone(run_, c);
    }
    const uint16_t done = static_cast<uint16_t>((last - kind_.firstTrack + 1) * PerCylinder());
    expected_.assign(first.plan.size(), NotRead);
    for (uint16_t i = 0; i < done; ++i) expected_[i] = StatusOf(first.plan[i]);
    if (first.end == End::Killed) {
      // The sectors of the next cylinder are in the record, but no map tells
      // of them: the program is killed before that cylinder is whole.
      if (last < kind_.lastTrack) Record(static_cast<uint8_t>(last + 1), first.plan);
      return;
    }
    if (first.end == End::Escape) RecordEscape(run_, last);
    ReviewImage(run_, image_.c_str());
    EndSectorMap(run_);
  }

  // "ddrescue -m" over two images of the disk leaves a map of its own.
  void MergedByDdrescue() {
    const uint32_t sectorBytes = profile_.SectorBytes;
    std::string text =
        "# Mapfile. Created by GNU ddrescue version 1.27\n"
        "# Command line: ddrescue -m a.map a.trd " +
        image_ + " " + map_ +
        "\n# current_pos  current_status  current_pass\n0x00000000     +     1\n";
    expected_.clear();
    for (uint8_t c = kind_.firstTrack; c <= kind_.lastTrack; ++c) WriteCylinder(c);
    const std::string& plan = kind_.plan;
    for (size_t start = 0; start < plan.size();) {
      size_t end = start;
      while (end < plan.size() && (plan[end] == '+') == (plan[start] == '+')) ++end;
      char line[64];
      std::snprintf(
          line, sizeof line, "0x%08X  0x%08X  %c\n", static_cast<unsigned>(start * sectorBytes),
          static_cast<unsigned>((end - start) * sectorBytes), plan[start] == '+' ? '+' : '-');
      text += line;
      start = end;
    }
    dos_.files[map_].assign(text.begin(), text.end());
    // Its "-" sectors hold the image's bytes, which are no filler: saved data.
    for (const char kind : plan) expected_.push_back(kind == '+' ? ReadClean : SavedWithCrcError);
  }

  void Pass() {
    sector_map::MapFacts facts{};
    ShortText why;
    ASSERT_TRUE(sector_map::ReadMapFile(map_.c_str(), image_.c_str(), profile_, ImageSize(), facts,
                                        why, run_.statuses))
        << why.CString();
    if (facts.byDdrescue) {
      for (uint16_t i = 0; i < expected_.size(); ++i) {
        if (run_.statuses.At(i) == Lost) run_.statuses.Set(i, SavedWithCrcError);
      }
    }
    const ImagingOptions options = Options();
    BeginImageSums(run_, false);
    BeginUpdateMap(run_, options, profile_, Rate250, "LABEL", image_.c_str(), map_.c_str(),
                   facts.firstTrack, kind_.lastTrack, facts.pass + 1);
    for (uint8_t c = kind_.firstTrack; c <= kind_.lastTrack; ++c) {
      if ((c - kind_.firstTrack + 1u) * 2u * profile_.TrackSideBytes > ImageSize())
        WriteCylinder(c);
      Record(c, kind_.pass);
      RecordCylinderDone(run_, c);
    }
    for (size_t i = 0; i < expected_.size(); ++i) {
      if (kind_.pass[i] != '.') expected_[i] = StatusOf(kind_.pass[i]);
    }
    ReviewImage(run_, image_.c_str());
    EndSectorMap(run_);
  }

  const Kind& kind_;
  const DiskProfile& profile_;
  const std::string image_ = "DISK.trd";
  const std::string map_ = "DISK.map";
  fuzzing::MemoryDos dos_;
  RunState run_{};
  std::vector<uint8_t> expected_;
};

// A plan of `cylinders` cylinders of `perCylinder` sectors, all clean but
// for the characters given at their indexes.
std::string Plan(int cylinders, int perCylinder,
                 const std::vector<std::pair<int, char>>& notClean) {
  std::string plan(static_cast<size_t>(cylinders * perCylinder), '+');
  for (const auto& [index, kind] : notClean) plan.at(static_cast<size_t>(index)) = kind;
  return plan;
}

// Every third sector not read cleanly, saved and lost in turn: far more than
// the list of sectors names.
std::string ManyNotClean(int cylinders, int perCylinder) {
  std::string plan(static_cast<size_t>(cylinders * perCylinder), '+');
  for (size_t i = 1; i < plan.size(); i += 3) plan[i] = i % 2 == 0 ? 's' : 'x';
  return plan;
}

// The same plan with the sectors a pass reads again: those not clean read
// clean now, but every fourth, which keeps what it had.
std::string PassOver(const std::string& before) {
  std::string pass(before.size(), '.');
  int n = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == '+') continue;
    pass[i] = n++ % 4 == 3 ? (before[i] == 's' ? 'k' : 'x') : '+';
  }
  return pass;
}

TEST(MapRoundTrip, EveryKindOfMapReadsBackAsItWasWritten) {
  const std::string worn = Plan(4, 32, {{5, 's'}, {40, 'x'}, {41, 'x'}, {77, 's'}, {127, 'x'}});
  const std::string cutShort =
      Plan(4, 32, {{3, 'x'}, {70, '.'}, {71, '.'}, {72, '.'}, {95, '.'}, {100, '.'}});
  const std::string many = ManyNotClean(6, 32);
  const std::string isDos = Plan(3, 10, {{0, 'x'}, {4, 's'}, {9, 's'}, {12, 'x'}, {29, 's'}});
  const Kind kinds[] = {
      {.name = "a first run that ended", .plan = worn},
      {.name = "a run killed after its second cylinder",
       .plan = worn,
       .end = End::Killed,
       .lastCylinder = 1},
      {.name = "a run ESC ended in its third cylinder",
       .plan = cutShort,
       .end = End::Escape,
       .lastCylinder = 2},
      {.name = "a pass over the first run's map", .plan = worn, .pass = PassOver(worn)},
      {.name = "a pass over a map GNU ddrescue merged",
       .plan = worn,
       .pass = PassOver(worn),
       .ddrescue = true},
      {.name = "a disk whose label sector is dead",
       .labelRead = false,
       .plan = Plan(4, 32, {{8, 'x'}})},
      {.name = "sectors saved with a CRC error, of an iS-DOS disk from cylinder 2",
       .profile = &IsDosProfile,
       .firstTrack = 2,
       .lastTrack = 4,
       .plan = isDos},
      {.name = "more sectors not read cleanly than the list holds", .lastTrack = 5, .plan = many},
      {.name = "a pass over those", .lastTrack = 5, .plan = many, .pass = PassOver(many)},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    MapRoundTrip trip(kind);
    sector_map::MapFacts facts{};
    static sector_map::SectorStatuses statuses;
    std::string why;
    ASSERT_TRUE(trip.WriteAndRead(facts, statuses, why)) << why << "\n" << trip.MapText();
    const std::string map = trip.MapText();
    const bool pass = !kind.pass.empty();
    EXPECT_FALSE(facts.byDdrescue);
    EXPECT_EQ(facts.pass, pass ? 2u : 1u);
    EXPECT_EQ(facts.firstTrack, kind.firstTrack);
    EXPECT_EQ(facts.lastTrack, kind.lastTrack);
    // A pass over ddrescue's map knows no label: it tells of the one it read.
    EXPECT_EQ(facts.labelKnown, kind.labelRead);
    EXPECT_EQ(std::string(facts.label, facts.label + facts.labelLength),
              kind.labelRead ? "LABEL" : "");
    // The checksums are those of the image as it ended; a killed run's map
    // was written while the run went on, and has none that hold.
    EXPECT_EQ(facts.checksummed, kind.end != End::Killed || pass);
    if (facts.checksummed) {
      EXPECT_TRUE(sector_map::MatchesDigest(trip.ImageDigestNow(), facts.digest));
    }
    // A pass keeps what the map it replaces told of the image before it.
    if (kind.ddrescue) {
      EXPECT_NE(map.find("\n# Merged by GNU ddrescue before pass 2: ddrescue -m a.map a.trd "
                         "DISK.trd DISK.map\n"),
                std::string::npos)
          << map;
    } else if (pass) {
      EXPECT_NE(map.find("\n# The run that made the image left it with CRC-32 "), std::string::npos)
          << map;
    }
    std::string differing;
    for (uint16_t i = 0; i < sector_map::MostRunSectors; ++i) {
      const uint8_t expected = i < trip.Sectors() ? trip.Expected(i) : uint8_t{NotRead};
      if (statuses.At(i) != expected) differing += " " + std::to_string(i);
    }
    EXPECT_EQ(differing, "") << map;
  }
}

}  // namespace
