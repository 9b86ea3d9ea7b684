#include "frontend/FormatHint.h"

#include "base/Services.h"
#include "driver/FloppyController.h"
#include "frontend/ProgramReport.h"
#include "textutil/TextUtil.h"

bool HintOtherFormat(uint8_t drive, const DiskProfile& profile) {
  const DiskProfile& other = profile.HasTrDosCatalogue ? IsDosProfile : TrDosProfile;
  for (uint8_t rate = Rate500; rate <= Rate125; ++rate) {
    TheMachine().PortOut(upd765::PORT_CCR, rate);
    FdcReadSector(drive, 0, 0, other.LabelSector, other.SizeCode, other.EndOfTrack);
    if (FdcStatus != FdcOk) continue;
    ShortText hint =
        other.HasTrDosCatalogue ? "If this is a TR-DOS disk, " : "If this is an iS-DOS disk, ";
    hint.Append(LowerText(other.ProgramName));
    hint.Append(" reads it");
    ProgramReport(profile, hint);
    return true;
  }
  return false;
}
