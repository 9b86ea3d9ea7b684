// The DOS services (int 21h) a program gets: the console, files in the
// current directory, vectors, the DTA, the version, the end of the program.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "tools/dosrun/Runner.h"

namespace dosrun {

namespace {

// The DOS error code that stands for a host error of an open, a delete or a rename.
uint16_t HostError(int error) {
  switch (error) {
    case ENOENT:
      return dos_error::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::PathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::TooManyOpenFiles;
    default:
      return dos_error::AccessDenied;
  }
}

}  // namespace

std::string Runner::GuestString(uint32_t linear, char end, size_t limit) {
  std::string text;
  while (text.size() < limit && linear < kConventionalEnd && static_cast<char>(Byte(linear)) != end)
    text += static_cast<char>(Byte(linear++));
  return text;
}

// A DOS name as a name in the current directory, which stands for the drive's
// root: the drive is dropped, both slashes separate.
std::string Runner::HostName(const std::string& dosName) const {
  std::string name = dosName;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    name = name.substr(2);
  std::replace(name.begin(), name.end(), '\\', '/');
  while (!name.empty() && name[0] == '/') name = name.substr(1);
  return name;
}

// The bytes of a file's read or write from `position` on, through DOS's
// buffer of one sector: a write reaches the disk with each sector it fills, a
// read with each sector it needs that is not the one the buffer holds (that
// of the byte before `position`).
void Runner::ChargeFileBytes(uint64_t position, uint32_t count, bool writing) {
  Charge(cost::kFileCall);
  if (count == 0) return;
  const uint64_t sector = cost::kDiskSectorBytes;
  const uint64_t sectors = writing ? (position + count) / sector - position / sector
                                   : (position + count - 1) / sector + 1 -
                                         (position == 0 ? 0 : (position - 1) / sector + 1);
  Charge(cost::kDiskSector, static_cast<uint32_t>(sectors));
}

uint64_t Runner::FilePosition(int fd) const {
  const off_t at = lseek(fd, 0, SEEK_CUR);
  return at < 0 ? 0 : static_cast<uint64_t>(at);
}

// Characters written to standard output or error: the screen's, or, where
// the host's descriptor is no terminal, a file's the output is redirected to.
void Runner::WriteStandard(int fd, const uint8_t* bytes, size_t count) {
  if (fd == STDOUT_FILENO) {
    if (outputIsTerminal_) return ShowThroughDos(bytes, count);
    Show(bytes, count);
  } else {
    WriteAll(fd, bytes, count);
    if (isatty(fd) == 1) return Charge(cost::kTeletypeCharacter, static_cast<uint32_t>(count));
  }
  // Redirected: the file's place is counted here, the host's descriptor may
  // be a pipe.
  ChargeFileBytes(redirectedBytes_[fd], static_cast<uint32_t>(count), true);
  redirectedBytes_[fd] += count;
}

void Runner::Dos() {
  const uint16_t ds = Reg(UC_X86_REG_DS), dx = Reg(UC_X86_REG_DX), bx = Reg(UC_X86_REG_BX);
  Charge(cost::kDosDispatch);
  switch (AH()) {
    case int21::CreateFile:
    case int21::OpenFile:
    case int21::CloseFile:
    case int21::DeleteFile:
    case int21::FindFirst:
    case int21::RenameFile:
    case int21::CreateNewFile:
    case int21::CommitFile:
      Charge(cost::kDirectory);
      break;
    case int21::MoveFilePointer:
      Charge(cost::kFileSeek);
      break;
    default:
      break;
  }
  switch (AH()) {
    case int21::Terminate:
      Stop(0);
      break;
    case int21::WriteCharacter: {
      const uint8_t character = static_cast<uint8_t>(dx);
      WriteStandard(STDOUT_FILENO, &character, 1);
      break;
    }
    case int21::WriteString: {
      const std::string text = GuestString(Linear(ds, dx), '$', 65535);
      WriteStandard(STDOUT_FILENO, reinterpret_cast<const uint8_t*>(text.data()), text.size());
      break;
    }
    case int21::SetTransferArea:
      dta_ = Linear(ds, dx);
      break;
    case int21::SetVector:
      SetWord(AL() * 4u, dx);
      SetWord(AL() * 4u + 2, ds);
      break;
    case int21::GetTransferArea: {
      // The DTA as ES:BX; the runner keeps it linear, so name it from its paragraph.
      SetReg(UC_X86_REG_ES, static_cast<uint16_t>(dta_ >> 4));
      SetReg(UC_X86_REG_BX, static_cast<uint16_t>(dta_ & 0x0F));
      break;
    }
    case int21::GetVersion:
      SetReg(UC_X86_REG_AX, 0x0005);  // DOS 5.0
      SetReg(UC_X86_REG_BX, 0);
      SetReg(UC_X86_REG_CX, 0);
      break;
    case int21::GetVector:
      SetReg(UC_X86_REG_BX, Word(AL() * 4u));
      SetReg(UC_X86_REG_ES, Word(AL() * 4u + 2));
      break;
    case int21::CloseFile:
      if (bx < kFirstFileHandle || bx >= kHandleCount || hostFds_[bx] < 0) {
        if (bx < 3) {
          Succeed();  // the console stays open
        } else {
          Fail(dos_error::InvalidHandle);
        }
        break;
      }
      close(hostFds_[bx]);
      hostFds_[bx] = -1;
      Succeed();
      break;
    case int21::WriteFile:
      WriteHandle();
      break;
    case int21::OpenFile:
      OpenExisting();
      break;
    case int21::ReadFile:
      ReadHandle();
      break;
    case int21::DeleteFile: {
      const std::string name = NameAt(ds, dx);
      if (name.empty()) return Fail(dos_error::PathNotFound);
      if (unlink(name.c_str()) != 0) return Fail(HostError(errno));
      Succeed();
      break;
    }
    case int21::MoveFilePointer: {
      if (AL() > int21::FromEnd) return Unsupported(interrupts::DosFunctions);
      if (!OpenHandle(bx)) return Fail(dos_error::InvalidHandle);
      const off_t by =
          static_cast<off_t>(static_cast<int32_t>(uint32_t{Reg(UC_X86_REG_CX)} << 16 | dx));
      const int whence = AL() == int21::FromStart      ? SEEK_SET
                         : AL() == int21::FromPosition ? SEEK_CUR
                                                       : SEEK_END;
      const off_t at = lseek(hostFds_[bx], by, whence);
      if (at < 0) return Fail(dos_error::AccessDenied);
      SetReg(UC_X86_REG_AX, static_cast<uint16_t>(at));
      SetReg(UC_X86_REG_DX, static_cast<uint16_t>(at >> 16));
      Succeed();
      break;
    }
    case int21::FileAttributes: {
      // Get attributes: a directory, or a file the host lets no one write
      // (read-only); set attributes is not offered.
      if (AL() != 0x00) return Unsupported(interrupts::DosFunctions);
      const std::string name = NameAt(ds, dx);
      struct stat entry {};
      if (name.empty()) return Fail(dos_error::PathNotFound);
      if (stat(name.c_str(), &entry) != 0) return Fail(HostError(errno));
      const bool writable = (entry.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
      SetReg(UC_X86_REG_CX, S_ISDIR(entry.st_mode) ? 0x10 : writable ? 0x20 : 0x01);
      Succeed();
      break;
    }
    case int21::DeviceControl: {
      if (AL() != 0x00) return Unsupported(interrupts::DosFunctions);
      if (bx >= kHandleCount || hostFds_[bx] < 0) return Fail(dos_error::InvalidHandle);
      // The console is a character device (bits 0 and 1: its input and output)
      // only where the host's descriptor is a terminal; redirected, it is a file.
      const bool device = bx < 3 && isatty(hostFds_[bx]) == 1;
      SetReg(UC_X86_REG_DX, device ? 0x80D3 : 0x0000);
      SetReg(UC_X86_REG_AX, device ? 0x80D3 : 0x0000);
      Succeed();
      break;
    }
    case int21::DuplicateHandle: {
      if (!OpenHandle(bx)) return Fail(dos_error::InvalidHandle);
      const int handle = FreeHandle();
      if (handle < 0) return Fail(dos_error::TooManyOpenFiles);
      const int fd = dup(hostFds_[bx]);
      if (fd < 0) return Fail(dos_error::TooManyOpenFiles);
      hostFds_[handle] = fd;
      SetReg(UC_X86_REG_AX, static_cast<uint16_t>(handle));
      Succeed();
      break;
    }
    case int21::Exit:
      Stop(AL());
      break;
    case int21::FindFirst:
      FindFirst();
      break;
    case int21::CreateNewFile:
      CreateNew();
      break;
    case int21::RenameFile:
      Rename();
      break;
    case int21::GetPsp:
      SetReg(UC_X86_REG_BX, psp_);
      break;
    case int21::CommitFile:
      if (!OpenHandle(bx)) return Fail(dos_error::InvalidHandle);
      if (fsync(hostFds_[bx]) != 0 && errno != EINVAL) return Fail(dos_error::AccessDenied);
      Succeed();
      break;
    default:
      Unsupported(interrupts::DosFunctions);
  }
}

void Runner::WriteHandle() {
  const uint16_t bx = Reg(UC_X86_REG_BX), cx = Reg(UC_X86_REG_CX);
  const uint32_t from = Linear(Reg(UC_X86_REG_DS), Reg(UC_X86_REG_DX));
  if (bx >= kHandleCount || hostFds_[bx] < 0) return Fail(dos_error::InvalidHandle);
  if (bx == 0) return Fail(dos_error::AccessDenied);
  if (from + cx > kConventionalEnd) return Fail(dos_error::AccessDenied);
  if (bx == 1 || bx == 2) {
    WriteStandard(bx, memory_ + from, cx);
  } else if (cx == 0) {
    // A write of nothing cuts the file at its position.
    const off_t at = lseek(hostFds_[bx], 0, SEEK_CUR);
    if (at < 0 || ftruncate(hostFds_[bx], at) != 0) return Fail(dos_error::AccessDenied);
  } else {
    // A full disk is no error to DOS: the count tells what was stored.
    const uint64_t position = FilePosition(hostFds_[bx]);
    size_t stored = 0;
    while (stored < cx) {
      const ssize_t written = write(hostFds_[bx], memory_ + from + stored, cx - stored);
      if (written > 0) {
        stored += static_cast<size_t>(written);
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else if (written < 0 && errno != ENOSPC && errno != EFBIG && errno != EDQUOT) {
        return Fail(dos_error::AccessDenied);
      } else {
        break;
      }
    }
    ChargeFileBytes(position, static_cast<uint32_t>(stored), true);
    SetReg(UC_X86_REG_AX, static_cast<uint16_t>(stored));
    return Succeed();
  }
  SetReg(UC_X86_REG_AX, cx);
  Succeed();
}

void Runner::ReadHandle() {
  const uint16_t bx = Reg(UC_X86_REG_BX), cx = Reg(UC_X86_REG_CX);
  const uint32_t to = Linear(Reg(UC_X86_REG_DS), Reg(UC_X86_REG_DX));
  if (!OpenHandle(bx)) return Fail(dos_error::InvalidHandle);
  if (to + cx > kConventionalEnd) return Fail(dos_error::AccessDenied);
  const uint64_t position = FilePosition(hostFds_[bx]);
  ssize_t got = -1;
  do {
    got = read(hostFds_[bx], memory_ + to, cx);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Fail(dos_error::AccessDenied);
  ChargeFileBytes(position, static_cast<uint32_t>(got), false);
  SetReg(UC_X86_REG_AX, static_cast<uint16_t>(got));
  Succeed();
}

int Runner::FreeHandle() const {
  for (int handle = kFirstFileHandle; handle < kHandleCount; ++handle) {
    if (hostFds_[handle] < 0) return handle;
  }
  return -1;
}

// Open existing (3Dh): AL 0 to read, 1 to write, 2 both; bits 4 to 6 the
// sharing mode. The runner keeps the sharing as DOS does with SHARE loaded,
// as far as another program's write goes: an open to write that denies others
// writing (deny all, 1, or deny write, 2) holds the host file with an
// exclusive lock, and such an open of a file another process holds so fails
// with error 5, as DOS's sharing table has it. Every other mode goes through.
void Runner::OpenExisting() {
  const std::string name = NameAt(Reg(UC_X86_REG_DS), Reg(UC_X86_REG_DX));
  const int handle = FreeHandle();
  if (handle < 0) return Fail(dos_error::TooManyOpenFiles);
  if (name.empty() || (AL() & 0x07) > 2) return Fail(dos_error::PathNotFound);
  const int modes[] = {O_RDONLY, O_WRONLY, O_RDWR};
  const int fd = open(name.c_str(), modes[AL() & 0x07] | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(HostError(errno));
  struct stat entry {};
  if (fstat(fd, &entry) != 0 || S_ISDIR(entry.st_mode)) {
    close(fd);
    return Fail(dos_error::AccessDenied);
  }
  const uint8_t sharing = (AL() >> 4) & 0x07;
  if ((AL() & 0x07) != 0 && (sharing == 1 || sharing == 2) && flock(fd, LOCK_EX | LOCK_NB) != 0 &&
      errno == EWOULDBLOCK) {
    close(fd);
    return Fail(dos_error::AccessDenied);
  }
  hostFds_[handle] = fd;
  SetReg(UC_X86_REG_AX, static_cast<uint16_t>(handle));
  Succeed();
}

// Rename (56h): DS:DX to ES:DI, never over a name that is taken.
void Runner::Rename() {
  const std::string from = NameAt(Reg(UC_X86_REG_DS), Reg(UC_X86_REG_DX));
  const std::string to = NameAt(Reg(UC_X86_REG_ES), Reg(UC_X86_REG_DI));
  if (from.empty() || to.empty()) return Fail(dos_error::PathNotFound);
  struct stat entry {};
  if (lstat(to.c_str(), &entry) == 0) return Fail(dos_error::AccessDenied);
  if (rename(from.c_str(), to.c_str()) != 0) return Fail(HostError(errno));
  Succeed();
}

void Runner::CreateNew() {
  const std::string name =
      HostName(GuestString(Linear(Reg(UC_X86_REG_DS), Reg(UC_X86_REG_DX)), '\0', 128));
  int handle = kFirstFileHandle;
  while (handle < kHandleCount && hostFds_[handle] >= 0) ++handle;
  if (handle == kHandleCount) return Fail(dos_error::TooManyOpenFiles);
  if (name.empty()) return Fail(dos_error::PathNotFound);
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    switch (errno) {
      case EEXIST:
        return Fail(dos_error::FileExists);
      case ENOENT:
      case ENOTDIR:
      case ENAMETOOLONG:
      case ELOOP:
        return Fail(dos_error::PathNotFound);
      case EMFILE:
      case ENFILE:
        return Fail(dos_error::TooManyOpenFiles);
      default:
        return Fail(dos_error::AccessDenied);
    }
  }
  hostFds_[handle] = fd;
  SetReg(UC_X86_REG_AX, static_cast<uint16_t>(handle));
  Succeed();
}

namespace {

// A name as DOS holds it in a directory entry: eight characters of the name
// part and three of the extension, padded with spaces, letters a to z in
// capitals (the bytes from 0x80 on are letters of the code page and stay as
// they are). DOS shortens a longer part in the same way when it looks a name up.
std::string DirectoryEntryName(const std::string& name) {
  const size_t dot = name.find('.');
  std::string part = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  extension = extension.substr(0, extension.find('.'));
  part.resize(8, ' ');
  extension.resize(3, ' ');
  std::string entry = part.substr(0, 8) + extension.substr(0, 3);
  for (char& c : entry) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return entry;
}

// A search name's pattern: "?" stands for any character, "*" for the rest of
// its part.
std::string SearchPattern(const std::string& name) {
  const size_t dot = name.find('.');
  std::string pattern = DirectoryEntryName(name);
  const auto star = [&](size_t from, size_t to, const std::string& text) {
    const size_t at = text.find('*');
    if (at == std::string::npos) return;
    for (size_t i = from + at; i < to; ++i) pattern[i] = '?';
  };
  star(0, 8, name.substr(0, dot));
  if (dot != std::string::npos) star(8, 11, name.substr(dot + 1));
  return pattern;
}

bool PatternMatches(const std::string& pattern, const std::string& entry) {
  for (size_t i = 0; i < 11; ++i) {
    if (pattern[i] != '?' && pattern[i] != entry[i]) return false;
  }
  return true;
}

// The entry's name as the find record gives it: NAME.EXT.
std::string FoundName(const std::string& entry) {
  std::string part = entry.substr(0, 8);
  std::string extension = entry.substr(8, 3);
  part.erase(part.find_last_not_of(' ') + 1);
  extension.erase(extension.find_last_not_of(' ') + 1);
  return extension.empty() ? part : part + "." + extension;
}

}  // namespace

// Each host file stands for the DOS entry its name gives (CONFIGcon.trd is
// CONFIGCO.TRD), and the search finds it as DOS would: by the 8.3 form of the
// name, small and capital letters alike, "*" and "?" as patterns.
void Runner::FindFirst() {
  const std::string name =
      HostName(GuestString(Linear(Reg(UC_X86_REG_DS), Reg(UC_X86_REG_DX)), '\0', 128));
  if (name.empty()) return Fail(dos_error::PathNotFound);
  const size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "./" : name.substr(0, slash + 1);
  const std::string pattern =
      SearchPattern(slash == std::string::npos ? name : name.substr(slash + 1));
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr)
    return Fail(errno == EACCES ? dos_error::AccessDenied : dos_error::PathNotFound);
  std::string found;
  std::string entryName;
  while (const dirent* entry = readdir(directory)) {
    const std::string host = entry->d_name;
    if (host == "." || host == "..") continue;
    entryName = DirectoryEntryName(host);
    if (PatternMatches(pattern, entryName)) {
      found = host;
      break;
    }
  }
  closedir(directory);
  struct stat entry {};
  if (found.empty() || lstat((folder + found).c_str(), &entry) != 0)
    return Fail(dos_error::FileNotFound);
  // The find record: the search state, then what DOS tells of the entry.
  for (uint32_t i = 0; i < 43; ++i) SetByte(dta_ + i, 0);
  SetByte(dta_ + 0x15, S_ISDIR(entry.st_mode) ? 0x10 : 0x20);
  const uint32_t size =
      entry.st_size > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(entry.st_size);
  SetWord(dta_ + 0x1A, static_cast<uint16_t>(size));
  SetWord(dta_ + 0x1C, static_cast<uint16_t>(size >> 16));
  const std::string shown = FoundName(entryName);
  for (size_t i = 0; i < shown.size(); ++i)
    SetByte(dta_ + 0x1E + static_cast<uint32_t>(i), static_cast<uint8_t>(shown[i]));
  SetReg(UC_X86_REG_AX, 0);
  Succeed();
}

}  // namespace dosrun
