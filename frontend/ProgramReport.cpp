#include "frontend/ProgramReport.h"

#include "base/Services.h"
#include "textutil/TextUtil.h"

void ProgramReport(const DiskProfile& profile, const ShortText& text) {
  ShortText line = LowerText(profile.ProgramName);
  line.Append(": ");
  line.Append(text);
  TheDos().ReportLine(line);
}
