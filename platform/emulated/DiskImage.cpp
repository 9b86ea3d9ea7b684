#include "platform/emulated/DiskImage.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/emulated/flux/FluxImages.h"

namespace emulated {

namespace {

// LoadDsk tests the same two strings again, so a change here has to be made there too, or a file
// recognised here is refused there.
constexpr char kExtendedDskSignature[] = "EXTENDED CPC DSK File";
constexpr char kStandardDskSignature[] = "MV - CPC";

// The two cylinder sizes, 8192 and 10240 bytes, first meet at 40960: five TR-DOS cylinders or four
// iS-DOS ones. Multiples of that are the sizes that leave the format open.
constexpr size_t kTrdCylinderBytes = 2 * 16 * 256;
constexpr size_t kIsdCylinderBytes = 2 * 5 * 1024;

// No floppy disk image comes near this; a larger file is something else.
constexpr size_t kLargestImageFile = 16u * 1024 * 1024;

bool StartsWith(const std::vector<uint8_t>& bytes, const char* text) {
  const size_t length = strlen(text);
  // The length test comes first so that memcmp stays inside a short file.
  return bytes.size() >= length && memcmp(bytes.data(), text, length) == 0;
}

// TR-DOS keeps its disk type in the system sector (cylinder 0, side 0, sector
// 9); byte 0xE7 of it always holds 0x10 on a disk that TR-DOS formatted.
bool HoldsTrDosSystemSector(const std::vector<uint8_t>& bytes) {
  // Sector 9 is the ninth slot of side 0, so eight sectors of 256 bytes precede it: 2048 + 231 =
  // offset 2279.
  constexpr size_t kDiskTypeIdOffset = 8 * 256 + 0xE7;
  return bytes.size() > kDiskTypeIdOffset && bytes[kDiskTypeIdOffset] == 0x10;
}

std::string ExtensionOf(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  const size_t dot = fileName.find_last_of('.');
  // A dot before the last slash belongs to a directory: "/a.b/disk" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = fileName.substr(dot);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

// Zero bytes pass this test as zero cylinders, so callers must deal with an empty file themselves.
bool FitsRaw(size_t size, size_t cylinderBytes) {
  return size % cylinderBytes == 0 && size / cylinderBytes <= kMaxRawCylinders;
}

// A flux image by its signature; or one that begins with "SCP" but is no sector
// image's size either, which the SuperCard Pro reader then says what is wrong with.
bool ClaimsFlux(const flux::ImageSource& file) {
  if (flux::IsFluxImage(file)) return true;
  uint8_t start[3];
  const uint64_t size = file.Size();
  return file.Read(0, 3, start) && memcmp(start, "SCP", 3) == 0 &&
         !FitsRaw(size, kTrdCylinderBytes) && !FitsRaw(size, kIsdCylinderBytes);
}

// A KryoFlux stream begins with an out-of-band block; a sector image's size
// wins over that, as its first byte could be anything.
bool ClaimsKryoFlux(const flux::ImageSource& file) {
  return flux::IsKryoFluxStream(file) && !FitsRaw(file.Size(), kTrdCylinderBytes) &&
         !FitsRaw(file.Size(), kIsdCylinderBytes);
}

}  // namespace

// The format's sector count and size must be above zero, since their product is a divisor here,
// and slotIds needs an entry for each slot.
bool LoadRawImage(const std::vector<uint8_t>& bytes, const RawImageFormat& format, Disk& disk,
                  std::string& error) {
  const size_t sideBytes =
      static_cast<size_t>(format.sectorsPerSide) * static_cast<size_t>(format.sectorBytes);
  const size_t cylinderBytes = 2 * sideBytes;
  const size_t size = bytes.size();
  const std::string what = std::string("a ") + format.name;
  if (size == 0) {
    error = "an empty file is not " + what;
    return false;
  }
  if (size % cylinderBytes != 0) {
    error = what + " holds whole cylinders of " + std::to_string(cylinderBytes) +
            " bytes (two sides of " + std::to_string(format.sectorsPerSide) + " sectors of " +
            std::to_string(format.sectorBytes) + " bytes); " + std::to_string(size) + " bytes is " +
            std::to_string(size / cylinderBytes) + " cylinders and " +
            std::to_string(size % cylinderBytes) + " bytes over";
    return false;
  }
  const size_t cylinders = size / cylinderBytes;
  if (cylinders > kMaxRawCylinders) {
    error = what + " holds at most " + std::to_string(kMaxRawCylinders) + " cylinders (" +
            std::to_string(kMaxRawCylinders * cylinderBytes) + " bytes); " + std::to_string(size) +
            " bytes would be " + std::to_string(cylinders);
    return false;
  }

  // Built aside and moved into `disk` at the end, so a refused image leaves the caller's disk as
  // it was.
  Disk loaded;
  loaded.cylinders = static_cast<int>(cylinders);
  loaded.sides = 2;
  loaded.description = std::string(format.name) + ", " + std::to_string(cylinders) + " cylinders";
  loaded.tracks.resize(cylinders * 2);
  for (size_t cylinder = 0; cylinder < cylinders; ++cylinder) {
    for (size_t side = 0; side < 2; ++side) {
      DiskTrack& track = loaded.tracks[cylinder * 2 + side];
      // Sides alternate in the file. With 16 sectors of 256 bytes, cylinder 1 side 1 starts at 3 x
      // 4096 = 12288, and its slot 2 at 12800.
      const size_t sideStart = (cylinder * 2 + side) * sideBytes;
      for (int slot = 0; slot < format.sectorsPerSide; ++slot) {
        DiskSector sector;
        // The cylinder limit checked above keeps this at 86 or less, so the cast loses nothing.
        sector.c = static_cast<uint8_t>(cylinder);
        sector.h = format.sideOneHeadZero ? 0 : static_cast<uint8_t>(side);
        sector.r = format.slotIds[slot];
        sector.n = format.sizeCode;
        const auto first =
            bytes.begin() +
            static_cast<std::ptrdiff_t>(sideStart + static_cast<size_t>(slot) *
                                                        static_cast<size_t>(format.sectorBytes));
        sector.copies.emplace_back(first, first + format.sectorBytes);
        track.sectors.push_back(std::move(sector));
      }
    }
  }
  // Until here the sectors stand in file order; their physical order around the track is set
  // separately.
  if (format.interleaved) {
    LayOutInterleaved(loaded);
  } else {
    LayOutSequential(loaded);
  }
  disk = std::move(loaded);
  return true;
}

bool LoadDiskImage(const std::vector<uint8_t>& bytes, Disk& disk, std::string& error) {
  return LoadDiskImage(bytes, std::string(), disk, error);
}

bool LoadDiskImage(const std::vector<uint8_t>& bytes, const std::string& fileName, Disk& disk,
                   std::string& error) {
  const flux::BytesSource file(bytes);
  if (ClaimsFlux(file)) return flux::LoadFluxImage(file, disk, error);
  if (ClaimsKryoFlux(file)) {
    error =
        "a KryoFlux stream file holds one track side of a dump: name the file itself "
        "(trackNN.S.raw), with the other tracks' files beside it";
    return false;
  }
  if (StartsWith(bytes, kExtendedDskSignature)) return LoadExtendedDsk(bytes, disk, error);
  if (StartsWith(bytes, kStandardDskSignature)) return LoadStandardDsk(bytes, disk, error);

  const size_t size = bytes.size();
  if (size == 0) {
    error = "an empty file is not a disk image";
    return false;
  }
  const std::string extension = ExtensionOf(fileName);
  const bool fitsTrd = FitsRaw(size, kTrdCylinderBytes);
  const bool fitsIsd = FitsRaw(size, kIsdCylinderBytes);
  if (fitsTrd && fitsIsd) {
    if (HoldsTrDosSystemSector(bytes) || extension == ".trd") return LoadTrd(bytes, disk, error);
    if (extension == ".isd") return LoadIsd(bytes, disk, error);
    error = std::to_string(size) + " bytes could be " + std::to_string(size / kTrdCylinderBytes) +
            " cylinders of a TR-DOS image (.trd) or " + std::to_string(size / kIsdCylinderBytes) +
            " cylinders of an iS-DOS image (.isd), and cylinder 0 holds no TR-DOS system "
            "sector; name the file .trd or .isd to say which";
    return false;
  }
  if (fitsTrd) return LoadTrd(bytes, disk, error);
  if (fitsIsd) return LoadIsd(bytes, disk, error);

  // Nothing fits: the reason that matters is the one for the format the file
  // claims to be, or else the one its size comes nearest to.
  if (extension == ".trd" || size % kTrdCylinderBytes == 0) return LoadTrd(bytes, disk, error);
  if (extension == ".isd" || size % kIsdCylinderBytes == 0) return LoadIsd(bytes, disk, error);
  error = std::to_string(size) +
          " bytes is not a disk image: a TR-DOS image (.trd) holds whole cylinders of 8192 "
          "bytes, an iS-DOS image (.isd) whole cylinders of 10240 bytes, and an Extended DSK "
          "begins with \"EXTENDED CPC DSK File\"";
  return false;
}

// What a path names when it is not a file, for the message that refuses it.
static const char* KindOfEntry(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  // A symbolic link needs no case, since open follows it and fstat describes its target.
  return "something other than a file";
}

namespace {

// Opens a regular file for reading; anything else is refused at once.
int OpenRegularFile(const std::string& path, struct stat& entry, std::string& error) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer that may never
  // come; only a regular file is read, so the flag changes nothing else.
  int fd = -1;
  do {
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = path + ": cannot open: " + strerror(errno);
    return -1;
  }
  const bool known = fstat(fd, &entry) == 0;
  if (!known || !S_ISREG(entry.st_mode)) {
    const int statErrno = errno;
    close(fd);
    error = known ? path + ": is " + KindOfEntry(entry.st_mode) + "; only a regular file is read"
                  : path + ": cannot open: " + strerror(statErrno);
    return -1;
  }
  return fd;
}

bool ReadAll(int fd, const std::string& path, size_t largest, std::vector<uint8_t>& bytes,
             std::string& error) {
  bytes.clear();
  int readErrno = 0;
  bool tooLarge = false;
  uint8_t block[65536];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      readErrno = errno;
      break;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), block, block + got);
    if (bytes.size() > largest) {
      tooLarge = true;
      break;
    }
  }
  if (readErrno != 0) {
    error = path + ": cannot read: " + strerror(readErrno);
    return false;
  }
  if (tooLarge) {
    error = path + ": larger than " + std::to_string(largest) + " bytes";
    return false;
  }
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, size_t largest, std::vector<uint8_t>& bytes,
                   std::string& error) {
  struct stat entry {};
  const int fd = OpenRegularFile(path, entry, error);
  if (fd < 0) return false;
  const bool read = ReadAll(fd, path, largest, bytes, error);
  close(fd);
  return read;
}

bool LoadDiskImageFile(const std::string& path, Disk& disk, std::string& error) {
  struct stat entry {};
  const int fd = OpenRegularFile(path, entry, error);
  if (fd < 0) return false;
  const uint64_t size = static_cast<uint64_t>(entry.st_size);
  // A flux image is read a track at a time where it lies in the file; a
  // sector image, small, whole.
  flux::FileSource file(fd, size);
  if (ClaimsKryoFlux(file)) {
    close(fd);
    // Its messages name the file of the dump they are about.
    return flux::LoadKryoFlux(path, disk, error);
  }
  if (ClaimsFlux(file)) {
    std::string why;
    bool loaded = false;
    if (size > flux::kLargestFluxFile) {
      why = "larger than " + std::to_string(flux::kLargestFluxFile) +
            " bytes, which no flux image of a floppy disk is";
    } else {
      loaded = flux::LoadFluxImage(file, disk, why);
      if (!loaded && !file.Failure().empty()) why = "cannot read: " + file.Failure();
    }
    close(fd);
    if (!loaded) error = path + ": " + why;
    return loaded;
  }
  std::vector<uint8_t> bytes;
  const bool read = size <= kLargestImageFile && ReadAll(fd, path, kLargestImageFile, bytes, error);
  close(fd);
  if (!read) {
    if (size > kLargestImageFile)
      error = path + ": larger than " + std::to_string(kLargestImageFile) + " bytes";
    if (size > kLargestImageFile || bytes.size() > kLargestImageFile)
      error += ", which no floppy disk image is";
    return false;
  }
  std::string why;
  if (!LoadDiskImage(bytes, path, disk, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

}  // namespace emulated
