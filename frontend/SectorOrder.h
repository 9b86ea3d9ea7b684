// The order in which the slots of a track side are read. By default that is
// the slots' own order. In the fast order (/f) it is the order in which the
// sectors pass under the head, starting with the next one to come, so that a
// clean side reads in about one revolution: READ ID tells which sector comes
// next, and a run of READ IDs round the first track shows how the sectors lie.
// That layout serves the sides that follow, and is learnt again where a read
// takes clearly longer than it predicts (a disk formatted with another
// interleave, a track formatted again).
#pragma once

#include <stdint.h>

#include "frontend/Options.h"
#include "frontend/SectorRecord.h"
#include "profiles/DiskProfile.h"

constexpr uint8_t NoSlot = 0xFF;

class SectorOrder {
 public:
  // Forgets the layout: the next side in the fast order learns it afresh.
  void Reset();
  // A new side whose head stands on its track: `unitHead` as for a read.
  void BeginSide(const ImagingOptions& options, const DiskProfile& profile, uint8_t unitHead);
  // The slot (from 0) to read next, or NoSlot when every slot of the side has had its turn.
  uint8_t NextSlot();
  // How the tries of the slot NextSlot gave ended.
  void SlotDone(const SectorOutcome& outcome);

 private:
  // Where the order of a side stands. In the slots' own order nothing is known
  // of the track; in the fast order the layout is learnt first, and then the
  // head's place on the track is either known (the sector that comes next) or
  // to be found again with a READ ID.
  enum class OrderState : uint8_t {
    SlotsOrder,  // this side in the slots' own order: /f is off, or the track shows no ID
    GivenUp,     // the slots' own order for the rest of the run: the program does not keep up
    Unlearnt,    // the layout is to be learnt, by READ IDs round the track
    Lost,        // the layout is known, the head's place on the track is not
    Placed,      // the sector that comes next is known
    // Side 1 placed where side 0 left off, as the disk turned on under the other
    // head. Until a slot falls outside the layout the side counts as foretold,
    // also where a READ ID found the head again after it was lost: a read of it
    // that comes late tells that side 1 lies otherwise round this disk.
    Foretold,
    ForetoldLost,
  };

  // What moves the order from one state to another.
  enum class Event : uint8_t {
    Forget,         // a new run: the layout is forgotten
    SideBegins,     // a side begins whose head's place nothing tells
    SideOneBegins,  // side 1 begins, on a disk whose side 1 lies as side 0
    FastOrderOff,   // the side is read in the slots' own order
    HeadFound,      // a READ ID placed the head in the layout
    HeadLost,       // a read or a READ ID failed, a read came late, the layout is learnt again
    OutsideLayout,  // a slot the layout did not give: the head has moved on unseen
    NoIds,          // the track shows no ID at all
    TooSlow,        // the reads do not come as the layout foretells
  };

  // How far the layout has been borne out by the reads' times.
  enum class Trust : uint8_t {
    Fresh,    // just learnt: a read that comes late shows the program too slow for it
    Trusted,  // it has foretold a read since
    Doubted,  // the last read it timed took too long
  };

  // What passed under the head last, as far as it tells how long the next read
  // may take. A read can be timed only where it follows the last command
  // directly: its sector comes next after the one just read, or after the ID a
  // READ ID just read. The slots given come last, the timed ones after the rest.
  enum class Last : uint8_t {
    Read,              // the slot given was read (or the side has just begun)
    ReadId,            // a READ ID
    Given,             // a slot was given whose read cannot be timed
    GivenNext,         // a slot was given whose sector comes next after the last read
    GivenNextAfterId,  // ... after the last READ ID
  };

  void Move(Event event);
  bool FastOrder() const;
  bool HeadPlaced() const;
  uint8_t SectorsPerTrack() const { return count_; }
  void LearnLayout();
  void FindHead();
  uint8_t SlotOf(uint8_t sector) const;
  static bool SlotGiven(Last last) { return last >= Last::Given; }

  const DiskProfile* profile_ = nullptr;
  uint8_t count_{};  // sectors a side
  uint8_t unitHead_{};
  OrderState state_{};
  Trust trust_{};
  Last last_{};
  bool taken_[MostSectorsPerSide] = {};  // slots whose turn has come on this side
  // Side 1 lies as side 0 does, from the index on, so the sector that comes
  // next after side 0 is known without a READ ID: until once it was not so.
  bool predictSideOne_{};
  // The machine hands over the end of each command at once (the Linux
  // kernel's raw commands return when the command has ended): no read tells
  // how long it took, and a second READ ID checks the layout instead.
  bool untimed_{};
  // A program too slow to ask for the next sector before it comes (a slow PC)
  // gains nothing from this order, and loses a revolution at each sector it
  // misses: once a layout just learnt foretells no better, or more than one
  // read in sixteen has come late, the run goes on in the slots' own order.
  uint16_t onTime_{};  // timed reads that came as the layout foretold
  uint16_t late_{};    // and those that did not
  uint8_t next_{};     // position in the layout of the sector that comes next
  // The sector numbers in the order they lie round the track, as learnt.
  uint8_t layout_[MostSectorsPerSide] = {};
  uint8_t layoutCount_{};
};
