#include "frontend/Catalogue.h"

#include "base/Services.h"
#include "textutil/TextUtil.h"

namespace trdos {
namespace {

uint16_t Word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

constexpr uint16_t InfoOffset = InfoSector * TrDosSectorBytes;

}  // namespace

EntryKind EntryAt(const uint8_t* system, uint8_t index, File& file) {
  const uint8_t* entry = system + index * 16u;
  if (entry[0] == 0x00) return EndOfList;
  for (uint8_t i = 0; i < 8; ++i) file.name[i] = entry[i];
  file.type = entry[8];
  file.start = Word(entry + 9);
  file.length = Word(entry + 11);
  file.sectors = entry[13];
  file.firstSector = entry[14];
  file.firstTrack = entry[15];
  return entry[0] == 0x01 ? Deleted : Listed;
}

bool FitsImage(const File& file, uint16_t imageSectors) {
  if (file.firstSector >= TrDosSectors || file.firstTrack == 0) return false;
  return static_cast<uint32_t>(file.FirstIndex()) + file.sectors <= imageSectors;
}

DiskInfo InfoOf(const uint8_t* system) {
  const uint8_t* info = system + InfoOffset;
  DiskInfo disk;
  disk.firstFreeSector = info[0xE1];
  disk.firstFreeTrack = info[0xE2];
  disk.diskType = info[0xE3];
  disk.files = info[0xE4];
  disk.freeSectors = Word(info + 0xE5);
  disk.trDos = info[0xE7] == 0x10;
  return disk;
}

void AppendName(ShortText& text, const File& file) {
  ShortText name;
  for (uint8_t i = 0; i < 8; ++i) name.Append(ShownByte(file.name[i]));
  name.Append('.');
  name.Append(ShownByte(file.type));
  // The bytes from 0x80 up as the PC's screen shows them, in the machine's
  // own character set.
  text.Append(TheDos().DiskText(name));
}

bool ReadSystemSectors(const ShortText& imageName, uint8_t* system) {
  DosServices& dos = TheDos();
  const FileHandle file = dos.OpenFile(imageName, false);
  if (file < 0) return false;
  const uint16_t got = dos.BlockRead(file, system, SystemBytes);
  dos.CloseFile(file);
  return got == SystemBytes;
}

}  // namespace trdos
