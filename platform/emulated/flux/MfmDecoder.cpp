#include "platform/emulated/flux/MfmDecoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/emulated/flux/DataSeparator.h"

namespace emulated::flux {

namespace {

// The A1 of a sync mark as recorded, its clock bit between the fourth and
// fifth data bits left out: no run of MFM data holds this pattern.
constexpr uint16_t kSyncA1 = 0x4489;
constexpr uint8_t kIdMark = 0xFE, kDataMark = 0xFB, kDeletedDataMark = 0xF8;
constexpr size_t kCellsPerByte = 16;
// The sync field of zeros in front of each mark, and the sync A1s.
constexpr size_t kSyncZeros = 12, kSyncMarks = 3;
// The data mark is looked for this many bytes past the ID field's CRC: gap 2
// (22 bytes as the controller formats it) and the data field's sync.
constexpr size_t kDataMarkWindow = 43;
// What the head passes after an ID field with no data mark, before the
// controller gives up on it: gap 2 and the sync a data field would have had.
constexpr size_t kGap2AndSync = 22 + kSyncZeros + kSyncMarks + 1;

constexpr unsigned kRates[] = {250, 300, 500, 1000};

double CellNsAt(unsigned rateKbps) { return 1e6 / (2.0 * rateKbps); }

std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    uint16_t crc = static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    table[byte] = crc;
  }
  return table;
}

// The data bits (the odd cells) of eight cells, as four bits.
std::array<uint8_t, 256> MakeDataBitTable() {
  std::array<uint8_t, 256> table{};
  for (unsigned cells = 0; cells < 256; ++cells) {
    uint8_t bits = 0;
    for (int pair = 0; pair < 4; ++pair)
      bits = static_cast<uint8_t>(bits << 1 | ((cells >> (6 - 2 * pair)) & 1));
    table[cells] = bits;
  }
  return table;
}

const std::array<uint16_t, 256> kCrcTable = MakeCrcTable();
const std::array<uint8_t, 256> kDataBits = MakeDataBitTable();

// The cells of one revolution, packed 64 to a word from the first cell in the
// top bit, with the time the first cell of each word passed.
class CellStream {
 public:
  void Reserve(size_t cells) {
    words_.assign(cells / 64 + 2, 0);
    wordNs_.assign(words_.size(), 0);
  }

  // `cells` cells after the one at `fromNs`, each `cellNs` long, the last of
  // them holding a transition.
  void Push(uint32_t cells, double fromNs, double cellNs) {
    if (cells == 0) return;
    const size_t first = count_;
    count_ += cells;
    const size_t words = (count_ + 63) / 64;
    if (words_.size() < words + 1) {
      words_.resize(words * 2, 0);
      wordNs_.resize(words_.size(), 0);
    }
    for (size_t w = (first + 63) / 64; w < words; ++w)
      wordNs_[w] = fromNs + static_cast<double>(w * 64 - first + 1) * cellNs;
    const size_t last = count_ - 1;
    words_[last / 64] |= uint64_t{1} << (63 - last % 64);
  }

  size_t Count() const { return count_; }
  size_t Words() const { return (count_ + 63) / 64; }
  uint64_t Word(size_t at) const { return words_[at]; }  // the one past the last is 0

  // Sixteen cells from `at`; past the end, no transitions.
  uint16_t Window(size_t at) const {
    if (at >= count_) return 0;
    const size_t word = at / 64;
    const unsigned shift = at % 64;
    uint64_t cells = words_[word] << shift;
    if (shift != 0) cells |= words_[word + 1] >> (64 - shift);
    return static_cast<uint16_t>(cells >> 48);
  }

  uint8_t Byte(size_t at) const {
    const uint16_t cells = Window(at);
    return static_cast<uint8_t>(kDataBits[cells >> 8] << 4 | kDataBits[cells & 0xFF]);
  }

  double TimeNs(size_t at, double cellNs) const {
    const size_t word = std::min(at / 64, Words() - 1);
    return wordNs_[word] + static_cast<double>(at - word * 64) * cellNs;
  }

 private:
  std::vector<uint64_t> words_;
  std::vector<double> wordNs_;
  size_t count_ = 0;
};

// Where each field the framer met begins: the cell of its first sync A1.
struct Mark {
  size_t at;
  uint8_t mark;
};

// The cells of a word where a sync A1 begins, as set bits (the top bit for
// the word's first cell): the sixteen cells from each compared at once.
uint64_t SyncStarts(uint64_t word, uint64_t next) {
  uint64_t starts = ~uint64_t{0};
  for (unsigned j = 0; j < 16; ++j) {
    const uint64_t cells = j == 0 ? word : (word << j | next >> (64 - j));
    starts &= ((kSyncA1 >> (15 - j)) & 1) ? cells : ~cells;
  }
  return starts;
}

std::vector<Mark> FindMarks(const CellStream& cells) {
  std::vector<Mark> marks;
  const size_t count = cells.Count();
  size_t resume = 0;  // the framer looks for the next sync once a mark's byte has passed
  for (size_t w = 0; w < cells.Words(); ++w) {
    uint64_t starts = SyncStarts(cells.Word(w), cells.Word(w + 1));
    while (starts != 0) {
      const unsigned bit = static_cast<unsigned>(__builtin_clzll(starts));
      starts &= ~(uint64_t{1} << (63 - bit));
      const size_t first = w * 64 + bit;
      if (first < resume || first + 16 > count) continue;
      if (cells.Window(first + kCellsPerByte) != kSyncA1 ||
          cells.Window(first + 2 * kCellsPerByte) != kSyncA1)
        continue;
      const size_t markAt = first + kSyncMarks * kCellsPerByte;
      marks.push_back({first, cells.Byte(markAt)});
      resume = markAt + kCellsPerByte;
    }
  }
  return marks;
}

}  // namespace

uint16_t FieldCrc(const uint8_t* bytes, size_t length, uint16_t crc) {
  for (size_t i = 0; i < length; ++i)
    crc = static_cast<uint16_t>(crc << 8 ^ kCrcTable[(crc >> 8 ^ bytes[i]) & 0xFF]);
  return crc;
}

unsigned FluxDataRate(const FluxRevolution& revolution) {
  // MFM puts two, three or four cells between transitions: the rate is the
  // one whose cell makes most of the intervals such a length.
  const std::vector<uint32_t>& intervals = revolution.intervalsNs;
  const size_t sample = std::min<size_t>(intervals.size(), 4096);
  unsigned best = 0;
  size_t bestFits = sample / 4;  // fewer than that is no MFM at all
  for (unsigned rate : kRates) {
    const double cell = CellNsAt(rate);
    size_t fits = 0;
    for (size_t i = 0; i < sample; ++i) {
      const double cells = intervals[i] / cell;
      const double nearest = cells < 2.5 ? 2 : cells < 3.5 ? 3 : 4;
      if (cells > 1.6 && cells < 4.4 && std::abs(cells - nearest) < 0.3) ++fits;
    }
    if (fits > bestFits) {
      best = rate;
      bestFits = fits;
    }
  }
  return best;
}

DiskTrack DecodeRevolution(const FluxRevolution& revolution, unsigned rateKbps) {
  DiskTrack track;
  track.dataRateKbps = rateKbps;
  if (rateKbps == 0 || revolution.intervalsNs.empty()) return track;

  const double nominal = CellNsAt(rateKbps);
  DataSeparator separator(nominal);
  CellStream cells;
  cells.Reserve(static_cast<size_t>(static_cast<double>(revolution.durationNs) / nominal * 1.2));
  double clockNs = 0;
  for (uint32_t interval : revolution.intervalsNs) {
    const uint32_t count = separator.Transition(interval);
    cells.Push(count, clockNs, separator.CellNs());
    clockNs += interval;
  }
  if (cells.Count() == 0) return track;
  const double cellNs =
      static_cast<double>(revolution.durationNs) / static_cast<double>(cells.Count());
  const double byteNs = cellNs * kCellsPerByte;
  track.byteNs = static_cast<uint64_t>(byteNs + 0.5);
  auto at = [&](size_t cell) { return cells.TimeNs(cell, cellNs); };
  auto readBytes = [&](size_t from, size_t length, std::vector<uint8_t>& bytes) {
    bytes.resize(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = cells.Byte(from + i * kCellsPerByte);
  };
  const uint8_t syncs[] = {0xA1, 0xA1, 0xA1};
  const uint16_t afterSync = FieldCrc(syncs, sizeof syncs);

  const std::vector<Mark> marks = FindMarks(cells);
  std::vector<uint8_t> field;
  for (size_t m = 0; m < marks.size(); ++m) {
    if (marks[m].mark != kIdMark) continue;
    const size_t idAt = marks[m].at + (kSyncMarks + 1) * kCellsPerByte;
    const size_t idEnd = idAt + 6 * kCellsPerByte;
    if (idEnd > cells.Count()) break;  // cut off by the index: the next turn shows it whole
    readBytes(idAt, 6, field);
    DiskSector sector;
    sector.c = field[0];
    sector.h = field[1];
    sector.r = field[2];
    sector.n = field[3];
    SectorPlace place;
    const double idStart = at(marks[m].at) - kSyncZeros * byteNs;
    place.idStartNs = idStart > 0 ? static_cast<uint64_t>(idStart) : 0;
    place.idEndNs = static_cast<uint64_t>(at(idEnd));
    place.dataStartNs = place.idEndNs + static_cast<uint64_t>(kGap2AndSync * byteNs);
    const uint8_t idMark = kIdMark;
    if (FieldCrc(field.data(), 6, FieldCrc(&idMark, 1, afterSync)) != 0) {
      sector.st1 = ST1_DE;  // the ID's CRC fails: nothing of its data is read
    } else {
      // The data field that follows within the window, unless another ID comes first.
      const Mark* data = nullptr;
      if (m + 1 < marks.size() && marks[m + 1].at >= idEnd &&
          marks[m + 1].at - idEnd <= kDataMarkWindow * kCellsPerByte &&
          (marks[m + 1].mark == kDataMark || marks[m + 1].mark == kDeletedDataMark))
        data = &marks[m + 1];
      if (data == nullptr) {
        sector.st1 = ST1_MA;
        sector.st2 = ST2_MD;
      } else {
        const size_t dataAt = data->at + (kSyncMarks + 1) * kCellsPerByte;
        const size_t length = size_t{128} << (sector.n & 7);
        readBytes(dataAt, length + 2, field);
        uint16_t crc = FieldCrc(&data->mark, 1, afterSync);
        crc = FieldCrc(field.data(), field.size(), crc);
        // Cut off by the index, the rest of the field reads as no flux: a bad CRC.
        if (crc != 0 || dataAt + (length + 2) * kCellsPerByte > cells.Count()) {
          sector.st1 = ST1_DE;
          sector.st2 = ST2_DD;
        }
        if (data->mark == kDeletedDataMark) sector.st2 |= ST2_CM;
        field.resize(length);
        sector.copies.push_back(field);
        place.dataStartNs = static_cast<uint64_t>(at(dataAt));
      }
    }
    track.sectors.push_back(std::move(sector));
    track.places.push_back(place);
  }
  return track;
}

}  // namespace emulated::flux
