#include "platform/emulated/flux/FluxImages.h"

#include <string.h>

namespace emulated::flux {

namespace {

enum class Kind { None, Scp, Hfe, Mfi, HxcMfm };

bool Begins(const ImageSource& file, const char* signature, size_t length) {
  uint8_t start[16];
  return length <= sizeof start && file.Read(0, length, start) &&
         memcmp(start, signature, length) == 0;
}

// "SCP" alone could begin a sector image too (a TR-DOS disk whose first file
// is called so): a SuperCard Pro image also has a first track whose header
// says "TRK".
bool LooksLikeScp(const ImageSource& file) {
  uint8_t header[16];
  if (!file.Read(0, sizeof header, header) || memcmp(header, "SCP", 3) != 0) return false;
  const size_t table = (header[8] & 0x40) ? 0x80 : 0x10;
  for (unsigned track = header[6]; track <= header[7]; ++track) {
    uint8_t offset[4];
    if (!file.Read(table + track * 4, 4, offset)) return false;
    const uint32_t at = Le32(offset);
    if (at == 0) continue;
    uint8_t trk[3];
    return file.Read(at, 3, trk) && memcmp(trk, "TRK", 3) == 0;
  }
  return false;
}

Kind KindOf(const ImageSource& file) {
  if (LooksLikeScp(file)) return Kind::Scp;
  if (Begins(file, "HXCPICFE", 8) || Begins(file, "HXCHFEV3", 8)) return Kind::Hfe;
  if (Begins(file, "MAMEFLOPPYIMAGE", 16) || Begins(file, "MESSFLOPPYIMAGE", 16)) return Kind::Mfi;
  if (Begins(file, "HXCMFM", 7)) return Kind::HxcMfm;
  return Kind::None;
}

}  // namespace

bool IsFluxImage(const ImageSource& file) { return KindOf(file) != Kind::None; }

bool LoadFluxImage(const ImageSource& file, Disk& disk, std::string& error) {
  switch (KindOf(file)) {
    case Kind::Scp:
      return LoadScp(file, disk, error);
    case Kind::Hfe:
      return LoadHfe(file, disk, error);
    case Kind::Mfi:
      return LoadMfi(file, disk, error);
    case Kind::HxcMfm:
      return LoadHxcMfm(file, disk, error);
    case Kind::None:
      // A header that says "SCP" but leads to no track: the reader says why.
      if (Begins(file, "SCP", 3)) return LoadScp(file, disk, error);
      break;
  }
  error =
      "not a flux image: none of \"SCP\", \"HXCPICFE\", \"MAMEFLOPPYIMAGE\" or \"HXCMFM\" "
      "begins it";
  return false;
}

}  // namespace emulated::flux
