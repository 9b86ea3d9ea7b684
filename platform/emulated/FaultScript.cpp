#include "platform/emulated/FaultScript.h"

#include <algorithm>

#include "platform/emulated/DiskImage.h"

namespace emulated {

namespace {

std::vector<std::string> WordsOf(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    const size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') ++at;
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  return words;
}

std::string Lower(std::string word) {
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return word;
}

// Decimal digits only, within [least, most].
bool NumberOf(const std::string& word, int least, int most, int& value) {
  if (word.empty() || word.size() > 6) return false;
  int number = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number < least || number > most) return false;
  value = number;
  return true;
}

// A word of the script in a message: bounded, since one line may be megabytes
// long, and with control bytes shown as dots, since the message goes to a
// terminal.
std::string Quoted(const std::string& word) {
  constexpr size_t kMostShown = 40;
  std::string shown = "\"";
  for (size_t i = 0; i < word.size() && i < kMostShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    shown += c < 0x20 || c == 0x7F ? '.' : static_cast<char>(c);
  }
  shown += word.size() > kMostShown ? "...\"" : "\"";
  return shown;
}

// Reads one line's directive into the script; on failure says why.
class LineReader {
 public:
  LineReader(const std::vector<std::string>& words, FaultScript& script, std::string& why)
      : words_(words), script_(script), why_(why) {}

  bool Read() {
    const std::string directive = Lower(words_[0]);
    if (directive == "bad") return Bad();
    if (directive == "missing") return Missing();
    if (directive == "side1-head") return SideOneHead();
    if (directive == "layout") return Layout();
    if (directive == "rate") return Rate();
    if (directive == "key") return Key();
    if (directive == "no-controller") return NoController();
    why_ = Quoted(words_[0]) +
           " is not a fault directive (bad, missing, side1-head, layout, rate, key, "
           "no-controller)";
    return false;
  }

 private:
  bool Takes(size_t least, size_t most, const char* form) {
    const size_t given = words_.size() - 1;
    if (given >= least && given <= most) return true;
    why_ = Quoted(words_[0]) + " takes the form: " + form;
    return false;
  }

  bool Number(size_t word, const char* what, int least, int most, int& value) {
    if (NumberOf(words_[word], least, most, value)) return true;
    why_ = std::string(what) + " must be a number from " + std::to_string(least) + " to " +
           std::to_string(most) + ", not " + Quoted(words_[word]);
    return false;
  }

  bool Place(int& cylinder, int& side, int& sector) {
    return Number(1, "the cylinder", 0, 255, cylinder) && Number(2, "the side", 0, 1, side) &&
           Number(3, "the sector number", 0, 255, sector);
  }

  bool Bad() {
    if (!Takes(4, 5, "bad C S R crc|weak|idcrc|nodam [N]")) return false;
    FaultScript::Bad bad{0, 0, 0, SectorFault::None, -1};
    if (!Place(bad.cylinder, bad.side, bad.sector)) return false;
    const std::string kind = Lower(words_[4]);
    if (kind == "crc") {
      bad.fault = SectorFault::DataCrc;
    } else if (kind == "weak") {
      bad.fault = SectorFault::WeakData;
    } else if (kind == "idcrc") {
      bad.fault = SectorFault::IdCrc;
    } else if (kind == "nodam") {
      bad.fault = SectorFault::NoDataMark;
    } else {
      why_ = Quoted(words_[4]) + " is not a sector fault (crc, weak, idcrc or nodam)";
      return false;
    }
    if (words_.size() == 6 && !Number(5, "the number of failing reads", 1, 999999, bad.reads)) {
      return false;
    }
    script_.bad.push_back(bad);
    return true;
  }

  bool Missing() {
    if (!Takes(3, 3, "missing C S R")) return false;
    FaultScript::Missing missing{0, 0, 0};
    if (!Place(missing.cylinder, missing.side, missing.sector)) return false;
    script_.missing.push_back(missing);
    return true;
  }

  bool SideOneHead() {
    if (!Takes(1, 1, "side1-head 0|1")) return false;
    return Number(1, "the head number", 0, 1, script_.sideOneHead);
  }

  bool Layout() {
    const char* form = "layout interleave|sequential [from C]";
    if (!Takes(1, 3, form) || words_.size() == 3) {
      why_ = Quoted(words_[0]) + " takes the form: " + form;
      return false;
    }
    FaultScript::LayoutFrom layout{FaultScript::Layout::AsImage, 0};
    const std::string order = Lower(words_[1]);
    if (order == "interleave") {
      layout.layout = FaultScript::Layout::Interleave;
    } else if (order == "sequential") {
      layout.layout = FaultScript::Layout::Sequential;
    } else {
      why_ = Quoted(words_[1]) + " is not a layout (interleave or sequential)";
      return false;
    }
    if (words_.size() == 4) {
      if (Lower(words_[2]) != "from") {
        why_ = Quoted(words_[0]) + " takes the form: " + form;
        return false;
      }
      if (!Number(3, "the cylinder", 0, 255, layout.fromCylinder)) return false;
    }
    script_.layouts.push_back(layout);
    return true;
  }

  bool Rate() {
    if (!Takes(1, 1, "rate 125|250|300|500")) return false;
    int kbps = 0;
    if (!NumberOf(words_[1], 0, 999, kbps) ||
        (kbps != 125 && kbps != 250 && kbps != 300 && kbps != 500)) {
      why_ = "the data rate must be 125, 250, 300 or 500 kb/s, not " + Quoted(words_[1]);
      return false;
    }
    script_.rateKbps = static_cast<unsigned>(kbps);
    return true;
  }

  bool Key() {
    if (!Takes(4, 4, "key C S R CODE")) return false;
    int cylinder = 0, side = 0, sector = 0, code = 0;
    if (!Place(cylinder, side, sector) || !Number(4, "the key code", 0, 255, code)) return false;
    script_.keys.push_back({cylinder, side, sector, static_cast<uint8_t>(code)});
    return true;
  }

  bool NoController() {
    if (!Takes(0, 0, "no-controller")) return false;
    script_.noController = true;
    return true;
  }

  const std::vector<std::string>& words_;
  FaultScript& script_;
  std::string& why_;
};

std::string Place(int cylinder, int side, int sector) {
  return std::to_string(cylinder) + " " + std::to_string(side) + " " + std::to_string(sector);
}

// The track at that place, or a message saying the disk has none there.
DiskTrack* FindTrack(Disk& disk, int cylinder, int side, const std::string& directive,
                     std::string& error) {
  DiskTrack* track = disk.Track(cylinder, side);
  if (track == nullptr) {
    error = directive + ": the disk has no cylinder " + std::to_string(cylinder) + " side " +
            std::to_string(side) + " (it has " + std::to_string(disk.cylinders) + " cylinders, " +
            std::to_string(disk.sides) + (disk.sides == 1 ? " side)" : " sides)");
  }
  return track;
}

bool HasSector(const DiskTrack& track, int sector) {
  return std::any_of(track.sectors.begin(), track.sectors.end(),
                     [sector](const DiskSector& s) { return s.r == sector; });
}

bool FindSector(Disk& disk, int cylinder, int side, int sector, const std::string& directive,
                DiskTrack*& found, std::string& error) {
  found = FindTrack(disk, cylinder, side, directive, error);
  if (found == nullptr) return false;
  if (!HasSector(*found, sector)) {
    error = directive + ": cylinder " + std::to_string(cylinder) + " side " + std::to_string(side) +
            " has no sector " + std::to_string(sector);
    return false;
  }
  return true;
}

}  // namespace

bool ParseFaultScript(const std::string& text, const std::string& fileName, FaultScript& script,
                      std::string& error) {
  FaultScript parsed;
  size_t lineStart = 0;
  int lineNumber = 0;
  while (lineStart < text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    ++lineNumber;
    std::string line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    const size_t comment = line.find('#');
    if (comment != std::string::npos) line.erase(comment);
    const std::vector<std::string> words = WordsOf(line);
    if (words.empty()) continue;
    std::string why;
    if (!LineReader(words, parsed, why).Read()) {
      error = fileName + ":" + std::to_string(lineNumber) + ": " + why;
      return false;
    }
  }
  script = std::move(parsed);
  return true;
}

bool LoadFaultScriptFile(const std::string& path, FaultScript& script, std::string& error) {
  // A fault script is a few lines; anything as large as a disk image is not one.
  constexpr size_t largest = 16u * 1024 * 1024;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, largest, bytes, error)) return false;
  return ParseFaultScript(std::string(bytes.begin(), bytes.end()), path, script, error);
}

bool ApplyDiskFaults(const FaultScript& script, Disk& disk, std::string& error) {
  // A flux image's track is what the flux showed, revolution by revolution:
  // faults laid on top of it would be faults of no disk.
  if (disk.fromFlux &&
      (script.rateKbps != 0 || script.sideOneHead >= 0 || !script.layouts.empty() ||
       !script.bad.empty() || !script.missing.empty())) {
    error =
        "the disk is a flux image, whose faults are those of its flux: of a fault script "
        "only key and no-controller act on it";
    return false;
  }
  // Worked on a copy, so that a script with a mistake leaves the disk as it was.
  Disk faulty = disk;

  if (script.rateKbps != 0) {
    for (DiskTrack& track : faulty.tracks) track.dataRateKbps = script.rateKbps;
  }

  if (script.sideOneHead >= 0) {
    if (faulty.sides < 2) {
      error = "side1-head " + std::to_string(script.sideOneHead) + ": the disk has one side";
      return false;
    }
    for (int cylinder = 0; cylinder < faulty.cylinders; ++cylinder) {
      for (DiskSector& sector : faulty.Track(cylinder, 1)->sectors) {
        sector.h = static_cast<uint8_t>(script.sideOneHead);
      }
    }
  }

  for (const FaultScript::Bad& bad : script.bad) {
    DiskTrack* track = nullptr;
    const std::string directive = "bad " + Place(bad.cylinder, bad.side, bad.sector);
    if (!FindSector(faulty, bad.cylinder, bad.side, bad.sector, directive, track, error)) {
      return false;
    }
    for (DiskSector& sector : track->sectors) {
      if (sector.r != bad.sector) continue;
      // Several faults of one sector act one after another, in the script's order.
      if (sector.fault != SectorFault::None) {
        sector.laterFaults.push_back({bad.fault, bad.reads});
        continue;
      }
      sector.fault = bad.fault;
      sector.faultReads = bad.reads;
    }
  }

  // A key waits on the first read of a sector, which never comes if the disk
  // has no such sector.
  for (const FaultScript::Key& key : script.keys) {
    DiskTrack* track = nullptr;
    const std::string directive = "key " + Place(key.cylinder, key.side, key.sector);
    if (!FindSector(faulty, key.cylinder, key.side, key.sector, directive, track, error)) {
      return false;
    }
  }

  // The order is laid before IDs are taken away, so that a missing ID leaves a
  // gap where it stood rather than moving its neighbours.
  for (const FaultScript::LayoutFrom& layout : script.layouts) {
    if (layout.layout == FaultScript::Layout::Interleave)
      LayOutInterleaved(faulty, layout.fromCylinder);
    if (layout.layout == FaultScript::Layout::Sequential)
      LayOutSequential(faulty, layout.fromCylinder);
  }

  // All are looked up first, so that naming one sector twice is no mistake.
  std::vector<DiskTrack*> tracksLosingIds;
  for (const FaultScript::Missing& missing : script.missing) {
    DiskTrack* track = nullptr;
    const std::string directive =
        "missing " + Place(missing.cylinder, missing.side, missing.sector);
    if (!FindSector(faulty, missing.cylinder, missing.side, missing.sector, directive, track,
                    error)) {
      return false;
    }
    tracksLosingIds.push_back(track);
  }
  for (size_t i = 0; i < script.missing.size(); ++i) {
    std::vector<DiskSector>& sectors = tracksLosingIds[i]->sectors;
    const int number = script.missing[i].sector;
    sectors.erase(std::remove_if(sectors.begin(), sectors.end(),
                                 [number](const DiskSector& s) { return s.r == number; }),
                  sectors.end());
  }

  disk = std::move(faulty);
  return true;
}

}  // namespace emulated
