#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/Startup.h"
#include "platform/host/CodePage437.h"
#include "platform/host/HostServices.h"

namespace {

enum FileOperation { Create, Write, Close, Find, Read, Seek, Commit, Rename };

const char* OperationName(FileOperation operation) {
  switch (operation) {
    case Create:
      return "CreateFile";
    case Write:
      return "BlockWrite";
    case Close:
      return "CloseFile";
    case Read:
      return "BlockRead";
    case Seek:
      return "SeekFile";
    case Commit:
      return "CommitFile";
    case Rename:
      return "ReplaceFile";
    case Find:
      break;
  }
  return "FindFirst";
}

// The DOS error code that stands for a host error.
uint8_t DosErrorCode(int error, FileOperation operation) {
  switch (error) {
    case ENOENT:
      // O_CREAT makes the file itself; only the directory can be missing.
      return operation == Create ? 3 : 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case EBADF:
      return 6;
    case EEXIST:
      return 80;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return 101;
    default:
      if (operation == Read) return 30;  // read fault
      return (operation == Write || operation == Close || operation == Commit) ? 29 : 31;
  }
}

constexpr uint8_t PathNotFound = 3;
constexpr uint8_t ShortBlockWrite = 101;

// The file held against every other run for as long as this descriptor is
// open: an exclusive lock, which another run's try at it finds taken at once.
// flock, not fcntl: an fcntl lock would go with the first close of any
// descriptor of the file, and the run opens its image again to read it back.
// False only when another holds it; a file system without locks (ENOLCK,
// EOPNOTSUPP) is used unlocked, as it was before.
bool HoldAgainstOtherRuns(int fd) {
  int result = 0;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0 || errno != EWOULDBLOCK;
}

// Why a file could not be opened, from the host's error.
OpenTrouble TroubleOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return OpenTrouble::Missing;
    case EISDIR:
      return OpenTrouble::Directory;
    case EROFS:
      return OpenTrouble::ReadOnly;
    case EACCES:
    case EPERM:
      return OpenTrouble::NoPermission;
    case ENXIO:  // a FIFO opened to write that no one reads, a device with nothing behind it
    case ENODEV:
      return OpenTrouble::NotAFile;
    default:
      return OpenTrouble::Other;
  }
}

// A short text as a host path; false when it holds a NUL, which no host name can.
bool HostPath(const ShortText& text, std::string& path) {
  path.assign(text.CString(), text.Length());
  return path.find('\0') == std::string::npos;
}

// The directory that would hold an entry of this path.
std::string ParentDirectory(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const char* path) {
  const std::string whole = path != nullptr ? path : "";
  const size_t slash = whole.rfind('/');
  return slash == std::string::npos ? whole : whole.substr(slash + 1);
}

// Straight to standard error, whole, as the console writes its own output.
void WriteError(const std::string& message) {
  for (size_t sent = 0; sent < message.size();) {
    const ssize_t written = write(STDERR_FILENO, message.data() + sent, message.size() - sent);
    if (written > 0) {
      sent += static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
}

std::string ThreeDigits(uint8_t code) {
  std::string digits = std::to_string(code);
  return std::string(3 - digits.size(), '0') + digits;
}

}  // namespace

HostDos::HostDos(int argc, const char* const* argv, HostConsole& console)
    : console_(console), programName_(BaseName(argc > 0 ? argv[0] : nullptr)) {
  if (argc > 0 && argv[0] != nullptr) programPath_ = argv[0];
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  size_t start = 0;
  while (start < tail.size()) {
    while (start < tail.size() && static_cast<uint8_t>(tail[start]) <= 0x20) ++start;
    size_t end = start;
    while (end < tail.size() && static_cast<uint8_t>(tail[end]) > 0x20) ++end;
    if (end > start) {
      // The programs count their parameters in a byte: those past 255 are
      // counted here, for the start-up to refuse, but never kept.
      ++words_;
      if (parameters_.size() < MostParameters) {
        parameters_.emplace_back(reinterpret_cast<const uint8_t*>(tail.data() + start),
                                 end - start);
      }
    }
    start = end;
  }
  signal(SIGXFSZ, SIG_IGN);
}

uint8_t HostDos::ParamCount() { return static_cast<uint8_t>(parameters_.size()); }

ShortText HostDos::ParamStr(uint8_t index) {
  if (index == 0) return programPath_;
  if (index > parameters_.size()) return ShortText();
  return parameters_[index - 1];
}

FileHandle HostDos::CreateFile(const ShortText& name) { return OpenNew(name, true); }

FileHandle HostDos::CreateNewFile(const ShortText& name) { return OpenNew(name, false); }

FileHandle HostDos::OpenNew(const ShortText& name, bool takenIsError) {
  std::string path;
  if (!HostPath(name, path)) {
    Stop(PathNotFound, OperationName(Create), "cannot create a file whose name holds a NUL byte");
  }
  // Exclusive: an image never replaces a file that is there already.
  int fd = -1;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == EEXIST && !takenIsError) return -1;
  if (fd < 0) {
    const int error = errno;
    Stop(DosErrorCode(error, Create), OperationName(Create),
         "cannot create " + path + ": " + strerror(error));
  }
  if (fd > INT16_MAX) {
    close(fd);
    Stop(DosErrorCode(EMFILE, Create), OperationName(Create),
         "cannot create " + path + ": " + strerror(EMFILE));
  }
  // New, so no other run can hold it yet: from now on none can.
  HoldAgainstOtherRuns(fd);
  const FileHandle file = static_cast<FileHandle>(fd);
  openFiles_[file] = path;
  return file;
}

void HostDos::BlockWrite(FileHandle file, const uint8_t* bytes, uint16_t count) {
  size_t stored = 0;
  while (stored < count) {
    const ssize_t written = write(file, bytes + stored, count - stored);
    if (written > 0) {
      stored += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    const int error = written < 0 ? errno : 0;
    const std::string counts =
        std::to_string(stored) + " of " + std::to_string(count) + " bytes written";
    const std::string why =
        error != 0 ? std::string(strerror(error)) + " (" + counts + ")" : counts;
    // Once some bytes are stored, the block is short whatever stopped it.
    const uint8_t code = (stored > 0 || error == 0) ? ShortBlockWrite : DosErrorCode(error, Write);
    Stop(code, OperationName(Write), "cannot write " + FileName(file) + ": " + why);
  }
}

void HostDos::CloseFile(FileHandle file) {
  const std::string name = FileName(file);
  // The image is complete only once it is on the disk: a rescued image that
  // lives only in memory is lost with the power, and some file systems tell of
  // a full disk only now.
  ToTheDisk(file, Close, "cannot close " + name);
  // After EINTR the descriptor is gone all the same on Linux: no retry.
  if (close(file) != 0 && errno != EINTR) {
    const int error = errno;
    Stop(DosErrorCode(error, Close), OperationName(Close),
         "cannot close " + name + ": " + strerror(error));
  }
  openFiles_.erase(file);
}

void HostDos::RewindFile(FileHandle file) {
  if (ftruncate(file, 0) != 0 || lseek(file, 0, SEEK_SET) != 0) {
    const int error = errno;
    Stop(DosErrorCode(error, Write), OperationName(Write),
         "cannot rewrite " + FileName(file) + ": " + strerror(error));
  }
}

FileHandle HostDos::OpenFile(const ShortText& name, bool forWriting, OpenTrouble& trouble) {
  std::string path;
  trouble = OpenTrouble::Missing;
  if (!HostPath(name, path)) return -1;
  // What the entry is, before it is opened: a directory or a FIFO is told as
  // such, whatever opening it would say.
  struct stat entry {};
  if (stat(path.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode)) {
    trouble = S_ISDIR(entry.st_mode) ? OpenTrouble::Directory : OpenTrouble::NotAFile;
    return -1;
  }
  // O_NONBLOCK: a FIFO put there since is refused below rather than waited on.
  int fd = -1;
  do {
    fd = open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    trouble = TroubleOf(errno);
    return -1;
  }
  if (fstat(fd, &entry) != 0 || !S_ISREG(entry.st_mode) || fd > INT16_MAX) {
    trouble = S_ISDIR(entry.st_mode) ? OpenTrouble::Directory : OpenTrouble::NotAFile;
    if (fd > INT16_MAX) trouble = OpenTrouble::Other;
    close(fd);
    return -1;
  }
  if (forWriting && !HoldAgainstOtherRuns(fd)) {
    trouble = OpenTrouble::InUse;
    close(fd);
    return -1;
  }
  trouble = OpenTrouble::None;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const FileHandle file = static_cast<FileHandle>(fd);
  openFiles_[file] = path;
  return file;
}

uint16_t HostDos::BlockRead(FileHandle file, uint8_t* bytes, uint16_t count) {
  size_t got = 0;
  while (got < count) {
    const ssize_t read_now = read(file, bytes + got, count - got);
    if (read_now > 0) {
      got += static_cast<size_t>(read_now);
      continue;
    }
    if (read_now == 0) break;
    if (errno == EINTR) continue;
    const int error = errno;
    Stop(DosErrorCode(error, Read), OperationName(Read),
         "cannot read " + FileName(file) + ": " + strerror(error));
  }
  return static_cast<uint16_t>(got);
}

void HostDos::SeekFile(FileHandle file, uint32_t position) {
  if (lseek(file, static_cast<off_t>(position), SEEK_SET) < 0) {
    const int error = errno;
    Stop(DosErrorCode(error, Seek), OperationName(Seek),
         "cannot seek in " + FileName(file) + ": " + strerror(error));
  }
}

uint32_t HostDos::FileSize(FileHandle file) {
  struct stat entry {};
  if (fstat(file, &entry) != 0) {
    const int error = errno;
    Stop(DosErrorCode(error, Seek), OperationName(Seek),
         "cannot look at " + FileName(file) + ": " + strerror(error));
  }
  return entry.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX
                                                        : static_cast<uint32_t>(entry.st_size);
}

void HostDos::CommitFile(FileHandle file) {
  ToTheDisk(file, Commit, "cannot flush " + FileName(file) + " to the disk");
}

// fsync, a failure stopping the run; a file that cannot be flushed (EINVAL: a
// pipe or a special file) has nothing to lose.
void HostDos::ToTheDisk(FileHandle file, uint8_t operation, const std::string& failure) {
  int result = 0;
  do {
    result = fsync(file);
  } while (result != 0 && errno == EINTR);
  if (result != 0 && errno != EINVAL) {
    const int error = errno;
    const FileOperation what = static_cast<FileOperation>(operation);
    Stop(DosErrorCode(error, what), OperationName(what), failure + ": " + strerror(error));
  }
}

void HostDos::ReplaceFile(const ShortText& from, const ShortText& to) {
  std::string source;
  std::string target;
  if (!HostPath(from, source) || !HostPath(to, target)) {
    Stop(PathNotFound, OperationName(Rename), "cannot rename a file whose name holds a NUL byte");
  }
  if (rename(source.c_str(), target.c_str()) != 0) {
    const int error = errno;
    Stop(DosErrorCode(error, Rename), OperationName(Rename),
         "cannot rename " + source + " to " + target + ": " + strerror(error));
  }
  // The new name is an entry of the directory: it lasts a power cut only once
  // the directory is on the disk too.
  const int directory = open(ParentDirectory(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
}

bool HostDos::DeleteFile(const ShortText& name) {
  // Also called from a signal handler (a new map cut short by the stop): the
  // name on the stack, nothing allocated.
  char path[ShortText::Capacity + 1];
  const uint8_t length = name.Length();
  for (uint8_t i = 0; i < length; ++i) {
    path[i] = static_cast<char>(name.At(i + 1));
    if (path[i] == '\0') return false;
  }
  path[length] = '\0';
  return length > 0 && unlink(path) == 0;
}

uint8_t HostDos::FindFirst(const ShortText& path, uint8_t /*attributes*/) {
  std::string hostPath;
  if (!HostPath(path, hostPath)) return PathNotFound;
  // lstat, not stat: a link names an entry even when what it points to is gone.
  struct stat entry {};
  if (lstat(hostPath.c_str(), &entry) == 0) return 0;
  const int error = errno;
  if (error == ENOENT) {
    struct stat parent {};
    const bool parentIsDirectory =
        stat(ParentDirectory(hostPath).c_str(), &parent) == 0 && S_ISDIR(parent.st_mode);
    return parentIsDirectory ? 2 : PathNotFound;
  }
  return DosErrorCode(error, Find);
}

ShortText HostDos::Setting(const ShortText& name) {
  std::string variable;
  if (!HostPath(name, variable)) return ShortText();
  const char* value = getenv(variable.c_str());
  return value != nullptr ? ShortText(value) : ShortText();
}

void HostDos::ReportLine(const ShortText& line) {
  // Also called from a signal handler (the stop handler's summary): one write
  // from the stack, nothing allocated.
  char text[ShortText::Capacity + 3];
  size_t length = 0;
  // On a terminal the line starts a row of its own, below the progress line the
  // run stood on (standard output may be stuck, so it is not asked to end it).
  if (console_.LeaveRowToErrorLine(isatty(STDERR_FILENO) == 1)) {
    text[length++] = '\r';
    text[length++] = '\n';
  }
  for (uint8_t i = 0; i < line.Length(); ++i) text[length++] = static_cast<char>(line.At(i + 1));
  text[length++] = '\n';
  size_t sent = 0;
  while (sent < length) {
    const ssize_t written = write(STDERR_FILENO, text + sent, length - sent);
    if (written > 0) {
      sent += static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
}

void HostDos::ShowOnErrors(const ShortText& text) {
  size_t sent = 0;
  while (sent < text.Length()) {
    const ssize_t written = write(STDERR_FILENO, text.Bytes() + sent, text.Length() - sent);
    if (written > 0) {
      sent += static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
}

bool HostDos::ErrorsOnTerminal() { return isatty(STDERR_FILENO) == 1; }
bool HostDos::OutputOnTerminal() { return isatty(STDOUT_FILENO) == 1; }

ShortText HostDos::DiskText(const ShortText& bytes) {
  const bool utf8 = host::LocaleIsUtf8();
  ShortText text;
  for (int i = 1; i <= bytes.Length(); ++i) {
    uint8_t shown[3];
    const int count = host::ShownBytes(bytes.At(i), utf8, shown);
    // A glyph is kept whole or not at all.
    if (text.Length() + count > ShortText::Capacity) break;
    for (int j = 0; j < count; ++j) text.Append(shown[j]);
  }
  return text;
}

void HostDos::Stop(uint8_t code, const char* operation, const std::string& explanation) {
  console_.StartFreshRow();
  console_.WriteText(ShortText("Runtime error ") + ThreeDigits(code).c_str() + " at " + operation +
                     ".");
  console_.LineEnd();
  WriteError(programName_ + ": " + explanation + "\n");
  CallStopHandler(code);
  ExitProgram(code);
}

std::string HostDos::FileName(FileHandle file) const {
  const auto open = openFiles_.find(file);
  return open != openFiles_.end() ? open->second : "file handle " + std::to_string(file);
}
