// The closing summary of a run on the error channel: how many sectors of the
// image are what, why some are missing, and where the map is.
#include "frontend/RunSummary.h"

#include "frontend/DiskPicture.h"
#include "frontend/ImageReview.h"
#include "textutil/TextUtil.h"

using namespace sector_map;

namespace {

// A line of the summary, which may be longer than a short text holds (a long
// image name, and then its map's): each time it fills one, that much goes to
// the error channel at once and the line goes on, so that no part of it is
// ever cut. Built in place, a piece at a time: nothing else is copied on the
// way, and it lies outside the stack of a signal handler.
class SummaryLine {
 public:
  void Append(uint8_t character) {
    if (text_.Length() == ShortText::Capacity) {
      TheDos().ShowOnErrors(text_);
      text_ = ShortText();
    }
    text_.Append(character);
  }
  void Append(const ShortText& text) {
    for (int i = 1; i <= text.Length(); ++i) Append(text.At(i));
  }
  void End() {
    TheDos().ReportLine(text_);
    text_ = ShortText();
  }

 private:
  ShortText text_;
};

// The line being made. There is one at a time: the summary or a line of the
// findings, each begun after the stop handler is gone, or by the handler itself.
SummaryLine line;

void Add(const char* text) {
  while (*text != '\0') line.Append(static_cast<uint8_t>(*text++));
}

void AddNumber(uint32_t value) {
  PutDecimal(value, [](uint8_t digit) { line.Append(digit); });
}

// "discmill: "
void AddProgramName(const DiskProfile& profile) {
  const ShortText& program = profile.ProgramName;
  for (int i = 1; i <= program.Length(); ++i) {
    const uint8_t character = program.At(i);
    line.Append(character >= 'A' && character <= 'Z' ? static_cast<uint8_t>(character + 0x20)
                                                     : character);
  }
  Add(": ");
}

// ", N what", when there are any.
void AddCount(uint16_t count, const char* what) {
  if (count == 0) return;
  Add(", ");
  AddNumber(count);
  Add(what);
}

// What the summary counts: where there is a map, what the map on the disk
// says, which a stop may have left a cylinder behind the record (the map
// could not be written anew, or the image could not take the sectors).
bool CountsFromMap(const Record& record) { return record.map == MapOpen; }
MapRun CountedRun(const RunState& run, uint16_t index, uint16_t end) {
  return CountsFromMap(run.record) ? MappedRunFrom(run, index, end) : MapRunFrom(run, index, end);
}
// The cylinders in the image, as the map has them; a later pass counts those
// it has gone over.
uint8_t CountedCylinders(const Record& record) {
  return CountsFromMap(record) && record.pass == 1 ? record.mapCylindersDone : record.cylindersDone;
}

// The closing line: how many sectors of the image are what, why some are
// missing, and where the map is. `stopStatus` is the exit status of a stop
// from outside, or -1 when the run ended by itself. Fit for a signal handler:
// nothing but the record and the line, and a few counts on the stack.
void Summary(const RunState& run, int stopStatus) {
  const Record& record = run.record;
  uint16_t counts[4] = {0, 0, 0, 0};  // by status: not read, clean, saved, lost
  const uint16_t total = TotalSectors(run);
  for (uint16_t i = 0; i < total;) {
    const MapRun counted = CountedRun(run, i, total);
    counts[counted.status] = static_cast<uint16_t>(counts[counted.status] + counted.end - i);
    i = counted.end;
  }
  const uint8_t cylindersDone = CountedCylinders(record);
  // A cylinder the map has as gone over, with sectors not read: a key cut it.
  const uint8_t mapped = CountsFromMap(record) ? record.mapCylindersDone : record.cylindersDone;
  const uint16_t mappedSectors = static_cast<uint16_t>(mapped * SectorsPerCylinder(run));
  uint8_t keyCut = 0;
  uint8_t keyCutCylinder = 0;
  for (uint16_t i = 0; i < mappedSectors;) {
    const MapRun counted = CountedRun(run, i, mappedSectors);
    if (counted.status != NotRead) {
      i = counted.end;
      continue;
    }
    const uint16_t c = static_cast<uint16_t>(i / SectorsPerCylinder(run));
    if (keyCut++ == 0) keyCutCylinder = static_cast<uint8_t>(record.firstTrack + c);
    i = static_cast<uint16_t>((c + 1) * SectorsPerCylinder(run));
  }

  AddProgramName(*record.profile);
  line.Append(run.image);
  Add(": ");
  if (record.pass > 1) {
    Add("pass ");
    AddNumber(record.pass);
    Add(" read ");
    AddNumber(record.passClean);
    Add(" of ");
    AddNumber(record.passTried);
    Add(record.passTried == 1 ? " sector it tried; " : " sectors it tried; ");
  }
  AddNumber(counts[ReadClean]);
  Add(" of ");
  AddNumber(total);
  Add(record.pass > 1 ? " now clean" : " sectors read clean");
  AddCount(counts[SavedWithCrcError], " saved with a CRC error");
  AddCount(counts[Lost], " lost");
  AddCount(counts[NotRead], " not read (");
  if (counts[NotRead] > 0) {
    if (keyCut == 1) {
      Add("a key cut cylinder ");
      AddNumber(keyCutCylinder);
      Add(" short");
    } else if (keyCut > 1) {
      Add("a key cut ");
      AddNumber(keyCut);
      Add(" cylinders short");
    }
    if (keyCut > 0 && (stopStatus >= 0 || record.escape)) Add("; ");
  } else if (stopStatus >= 0) {
    Add(" (");
  }
  if (stopStatus >= 0) {
    Add("the run was stopped with exit status ");
    AddNumber(static_cast<uint32_t>(stopStatus));
    // A later pass may be stopped with no sector left unread, but not all gone over.
    if (counts[NotRead] > 0 || cylindersDone < record.cylinders) {
      Add(" after ");
      AddNumber(cylindersDone);
      Add(" of ");
      AddNumber(record.cylinders);
      Add(" cylinders");
    } else {
      Add(" after the last cylinder");
    }
    // A file error (a signal's status is 128 and more) names the file it met.
    if (stopStatus < 128 && record.writing == WritingImage) {
      Add(": the image ");
      line.Append(run.image);
      Add(" could not be written");
    } else if (stopStatus < 128 && record.writing == WritingMap && record.replacingMap) {
      Add(": the new map ");
      line.Append(run.newMap);
      Add(", whole, could not take the place of ");
      line.Append(run.map);
    } else if (stopStatus < 128 && record.writing == WritingMap) {
      Add(": the new map ");
      line.Append(run.newMap);
      Add(" could not be written, and ");
      line.Append(run.map);
      Add(" is the last whole one");
    }
  } else if (record.escape && counts[NotRead] > 0) {
    Add("ESC ended the run after cylinder ");
    AddNumber(record.escapeCylinder);
  }
  if (counts[NotRead] > 0 || stopStatus >= 0) Add(")");
  switch (record.map) {
    case MapOpen:
      Add("; map in ");
      line.Append(run.map);
      break;
    case MapOff:
      Add("; no map (DISC_MAP is off)");
      break;
    case MapNameTooLong:
      Add("; no map (its name would be too long)");
      break;
    default:
      Add("; no map");
  }
}

// The program whose findings are told (ReportNamed has no room for it).
const DiskProfile* telling = nullptr;

// A line of the findings after the run, under the program's name.
void ReportNamed(const ShortText& text) {
  AddProgramName(*telling);
  line.Append(text);
  line.End();
}

void ReportPictureRow(const ShortText& row) { TheDos().ReportLine(row); }

void Report(RunState& run, int stopStatus) {
  run.record.active = false;
  Summary(run, stopStatus);
  line.End();
}

// The run a stop from outside reports on.
RunState* stopped = nullptr;

// Called by the machine when the program is stopped from outside its own
// course, possibly from a signal handler: the map already written after the
// last whole cylinder tells the truth, so only the summary is given.
void ReportStop(int status) {
  RunState& run = *stopped;
  run.progress.End();
  if (!run.record.active) return;
  // A new map the stop came upon, cut short or just made, goes: the map under
  // its own name is whole. Between two rewrites there is none, and nothing
  // is removed.
  if (run.record.map == MapOpen && !run.record.replacingMap) TheDos().DeleteFile(run.newMap);
  Report(run, status);
}

}  // namespace

void ReportIfStopped(RunState& run) {
  stopped = &run;
  SetStopHandler(ReportStop);
}

void ReportSectorMap(RunState& run) {
  if (!run.record.active) return;
  SetStopHandler(nullptr);
  Report(run, -1);
  telling = run.record.profile;
  TellReview(run, ReportNamed);
  // The picture is for a person at the screen; a log of the errors has it in the map.
  if (TheDos().ErrorsOnTerminal()) DrawDisk(run, ReportPictureRow);
}

void ReportNothingToDo(RunState& run) {
  Record& record = run.record;
  if (!record.active) return;
  record.active = false;
  SetStopHandler(nullptr);
  AddProgramName(*record.profile);
  line.Append(run.image);
  Add(": every one of its ");
  AddNumber(TotalSectors(run));
  Add(" sectors is read clean already; nothing to do, the image and ");
  line.Append(run.map);
  Add(" are as they were");
  line.End();
}
