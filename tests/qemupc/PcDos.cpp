// The DOS services a DOS program gets on QEMU's PC without a DOS: the loader
// reads the MZ program from the hard disk, builds its PSP and environment,
// serves its int 21h calls, and keeps its files in extended memory. Whatever
// the program writes to handles 1 and 2 leaves the machine at once through
// QEMU's debug console port (E9h); its files leave the same way when it ends,
// then its exit status, and QEMU is told to stop (isa-debug-exit at F4h).
//
// The frames on port E9h, each starting with a letter:
//   'O' handle (1 byte) count (2 bytes) bytes      a write to handle 1 or 2
//   'F' length (1 byte) name size (4 bytes) bytes   a file, at the end
//   'X' status (1 byte)                             the exit status, last
//   'U' AX (2 bytes)                                a call not served: the end
//   'E' text NUL                                    the loader cannot start it
// (Numbers are little-endian.)
//
// 16-bit code for a 386 (g++ -m16), all of it in segment 0: its addresses are
// linear addresses below 64 KiB. Everything else in memory is reached through
// the BIOS block move (int 15h AH=87h), which takes linear addresses.
#include <stddef.h>
#include <stdint.h>

#include "platform/dos/DosFunctions.h"

extern "C" {
void* memset(void* destination, int value, size_t count) {
  uint8_t* bytes = static_cast<uint8_t*>(destination);
  while (count-- > 0) *bytes++ = static_cast<uint8_t>(value);
  return destination;
}
void* memcpy(void* destination, const void* source, size_t count) {
  uint8_t* to = static_cast<uint8_t*>(destination);
  const uint8_t* from = static_cast<const uint8_t*>(source);
  while (count-- > 0) *to++ = *from++;
  return destination;
}

// The registers of the int 21h call as Int21Entry saved them (pushal, ES, DS,
// then what the int pushed).
struct [[gnu::packed]] Frame {
  uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;
  uint16_t es, ds, ip, cs, flags;
};
Frame frame;

void Int21Entry();
void Int20Entry();
void IretEntry();
[[noreturn]] void EnterProgram(uint32_t cs, uint32_t ip, uint32_t ss, uint32_t sp, uint32_t psp);
extern uint8_t __loader_end[];
}

namespace {

constexpr uint16_t DebugPort = 0xE9, ExitPort = 0xF4;
constexpr uint16_t PspSegment = 0x3000, EnvironmentSegment = 0x2E00;
constexpr uint32_t LoadedEnd = 0x7E00 + 254 * 512;  // what the boot sector read
constexpr uint32_t FileStore = 0x100000;            // the files, 1 MiB each
constexpr uint32_t FileRoom = 0x100000;
constexpr int MaxFiles = 8, MaxHandles = 20, FirstFileHandle = 5;
constexpr uint16_t Carry = 0x0001;

void Out(uint8_t value) { asm volatile("outb %b0, %w1" : : "a"(value), "d"(DebugPort)); }

void OutBytes(const uint8_t* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Out(bytes[i]);
}

void OutWord(uint16_t value) {
  Out(static_cast<uint8_t>(value));
  Out(static_cast<uint8_t>(value >> 8));
}

[[noreturn]] void Quit(uint8_t value) {
  for (;;) asm volatile("outb %b0, %w1\n\thlt" : : "a"(value), "d"(ExitPort));
}

[[noreturn]] void Refuse(const char* text) {
  Out('E');
  while (*text != 0) Out(static_cast<uint8_t>(*text++));
  Out(0);
  Quit(0x7E);
}

// The descriptor table of a BIOS block move: the source and destination
// descriptors (2 and 3) are the move's, the others the BIOS's to fill.
struct [[gnu::packed]] Descriptor {
  uint16_t limit;
  uint8_t base[3];
  uint8_t access;
  uint8_t flags;
  uint8_t base24;
};
Descriptor moveTable[6];

void SetBase(Descriptor& descriptor, uint32_t linear) {
  descriptor.limit = 0xFFFF;
  descriptor.base[0] = static_cast<uint8_t>(linear);
  descriptor.base[1] = static_cast<uint8_t>(linear >> 8);
  descriptor.base[2] = static_cast<uint8_t>(linear >> 16);
  descriptor.access = 0x93;
  descriptor.flags = 0;
  descriptor.base24 = static_cast<uint8_t>(linear >> 24);
}

// Moves an even count (at most 64 KiB) from one linear address to another.
void MoveWords(uint32_t to, uint32_t from, uint32_t count) {
  memset(moveTable, 0, sizeof moveTable);
  SetBase(moveTable[2], from);
  SetBase(moveTable[3], to);
  uint32_t ax = 0x8700;
  uint8_t failed;
  asm volatile("int $0x15\n\tsetc %1"
               : "+a"(ax), "=qm"(failed)
               : "c"(count / 2), "S"(moveTable)
               : "memory", "cc");
  if (failed) Refuse("int 15h AH=87h failed");
}

uint32_t Linear(const void* address) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}
uint32_t Linear(uint16_t segment, uint16_t offset) {
  return static_cast<uint32_t>(segment) * 16 + offset;
}

// Any count between any two linear addresses, the odd last byte by way of a
// word read on both sides and written back with that byte changed.
void Move(uint32_t to, uint32_t from, uint32_t count) {
  while (count >= 2) {
    const uint32_t part = count > 0x8000 ? 0x8000 : (count & ~1u);
    MoveWords(to, from, part);
    to += part;
    from += part;
    count -= part;
  }
  if (count == 1) {
    uint8_t source[2], target[2];
    MoveWords(Linear(source), from, 2);
    MoveWords(Linear(target), to, 2);
    target[0] = source[0];
    MoveWords(to, Linear(target), 2);
  }
}

// ---------------------------------------------------------------------------
// The files: a name, a size and 1 MiB of extended memory each.

struct File {
  bool used;
  char name[80];
  uint32_t size;
};
File files[MaxFiles];

struct Handle {
  bool open;
  int8_t file;
  uint32_t position;
};
Handle handles[MaxHandles];

uint32_t FileBase(int file) { return FileStore + static_cast<uint32_t>(file) * FileRoom; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The ASCIIZ name at seg:offset in the program's memory, in capitals as DOS
// keeps names.
void NameAt(uint16_t segment, uint16_t offset, char (&name)[80]) {
  Move(Linear(name), Linear(segment, offset), sizeof name);
  name[sizeof name - 1] = 0;
  for (char& c : name) c = Upper(c);
}

bool SameName(const char* a, const char* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

int FindFile(const char* name) {
  for (int i = 0; i < MaxFiles; ++i) {
    if (files[i].used && SameName(files[i].name, name)) return i;
  }
  return -1;
}

// A pattern with * and ? against a name, as one string (enough for the
// program's searches of one name).
bool Matches(const char* pattern, const char* name) {
  if (*pattern == 0) return *name == 0;
  if (*pattern == '*') {
    for (;;) {
      if (Matches(pattern + 1, name)) return true;
      if (*name == 0 || *name == '.') return *name == '.' ? Matches(pattern + 1, name) : false;
      ++name;
    }
  }
  if (*name == 0) return false;
  if (*pattern != '?' && *pattern != *name) return false;
  return Matches(pattern + 1, name + 1);
}

int NewHandle(int file) {
  for (int h = FirstFileHandle; h < MaxHandles; ++h) {
    if (!handles[h].open) {
      handles[h] = {true, static_cast<int8_t>(file), 0};
      return h;
    }
  }
  return -1;
}

Handle* FileHandleOf(uint16_t h) {
  return h < MaxHandles && h >= FirstFileHandle && handles[h].open ? &handles[h] : nullptr;
}

uint32_t dta = 0;  // the program's disk transfer area, linear

// ---------------------------------------------------------------------------
// The calls.

uint8_t Ah() { return static_cast<uint8_t>(frame.eax >> 8); }
uint8_t Al() { return static_cast<uint8_t>(frame.eax); }
uint16_t Bx() { return static_cast<uint16_t>(frame.ebx); }
uint16_t Cx() { return static_cast<uint16_t>(frame.ecx); }
uint16_t Dx() { return static_cast<uint16_t>(frame.edx); }
void SetAx(uint16_t value) { frame.eax = (frame.eax & 0xFFFF0000u) | value; }
void SetDx(uint16_t value) { frame.edx = (frame.edx & 0xFFFF0000u) | value; }
void SetBx(uint16_t value) { frame.ebx = (frame.ebx & 0xFFFF0000u) | value; }

void Succeed() { frame.flags = static_cast<uint16_t>(frame.flags & ~Carry); }
void Fail(uint16_t error) {
  SetAx(error);
  frame.flags = static_cast<uint16_t>(frame.flags | Carry);
}

uint8_t chunk[4096];

void WriteConsole(uint16_t handle, uint16_t count) {
  uint16_t done = 0;
  while (done < count) {
    const uint16_t left = static_cast<uint16_t>(count - done);
    const uint16_t part = left > sizeof chunk ? static_cast<uint16_t>(sizeof chunk) : left;
    Move(Linear(chunk), Linear(frame.ds, static_cast<uint16_t>(Dx() + done)), part);
    Out('O');
    Out(static_cast<uint8_t>(handle));
    OutWord(part);
    OutBytes(chunk, part);
    done = static_cast<uint16_t>(done + part);
  }
}

void Create(bool onlyNew) {
  char name[80];
  NameAt(frame.ds, Dx(), name);
  int file = FindFile(name);
  if (file >= 0 && onlyNew) return Fail(dos_error::FileExists);
  if (file < 0) {
    for (int i = 0; i < MaxFiles && file < 0; ++i) {
      if (!files[i].used) file = i;
    }
    if (file < 0) return Fail(dos_error::TooManyOpenFiles);
    files[file].used = true;
    memcpy(files[file].name, name, sizeof name);
  }
  files[file].size = 0;
  const int h = NewHandle(file);
  if (h < 0) return Fail(dos_error::TooManyOpenFiles);
  SetAx(static_cast<uint16_t>(h));
  Succeed();
}

void Open() {
  char name[80];
  NameAt(frame.ds, Dx(), name);
  const int file = FindFile(name);
  if (file < 0) return Fail(dos_error::FileNotFound);
  const int h = NewHandle(file);
  if (h < 0) return Fail(dos_error::TooManyOpenFiles);
  SetAx(static_cast<uint16_t>(h));
  Succeed();
}

void Read() {
  Handle* handle = FileHandleOf(Bx());
  if (handle == nullptr) return Fail(dos_error::InvalidHandle);
  const File& file = files[handle->file];
  uint32_t count = Cx();
  if (handle->position >= file.size)
    count = 0;
  else if (count > file.size - handle->position)
    count = file.size - handle->position;
  Move(Linear(frame.ds, Dx()), FileBase(handle->file) + handle->position, count);
  handle->position += count;
  SetAx(static_cast<uint16_t>(count));
  Succeed();
}

void Write() {
  const uint16_t h = Bx();
  if (h == 1 || h == 2) {
    WriteConsole(h, Cx());
    SetAx(Cx());
    return Succeed();
  }
  Handle* handle = FileHandleOf(h);
  if (handle == nullptr) return Fail(dos_error::InvalidHandle);
  File& file = files[handle->file];
  const uint32_t count = Cx();
  if (count == 0) {
    file.size = handle->position;  // a write of nothing ends the file here
  } else {
    // No room: access denied.
    if (handle->position + count > FileRoom) return Fail(dos_error::AccessDenied);
    Move(FileBase(handle->file) + handle->position, Linear(frame.ds, Dx()), count);
    handle->position += count;
    if (handle->position > file.size) file.size = handle->position;
  }
  SetAx(static_cast<uint16_t>(count));
  Succeed();
}

void Seek() {
  Handle* handle = FileHandleOf(Bx());
  if (handle == nullptr) return Fail(dos_error::InvalidHandle);
  const int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(Cx()) << 16 | Dx());
  int32_t from = 0;
  if (Al() == int21::FromPosition) from = static_cast<int32_t>(handle->position);
  if (Al() == int21::FromEnd) from = static_cast<int32_t>(files[handle->file].size);
  if (Al() > int21::FromEnd) return Fail(dos_error::InvalidFunction);
  handle->position = static_cast<uint32_t>(from + offset);
  SetAx(static_cast<uint16_t>(handle->position));
  SetDx(static_cast<uint16_t>(handle->position >> 16));
  Succeed();
}

void FindFirst() {
  char pattern[80];
  NameAt(frame.ds, Dx(), pattern);
  for (int i = 0; i < MaxFiles; ++i) {
    if (!files[i].used || !Matches(pattern, files[i].name)) continue;
    uint8_t record[43] = {};
    record[21] = 0x20;  // archive
    for (int b = 0; b < 4; ++b) record[26 + b] = static_cast<uint8_t>(files[i].size >> (8 * b));
    for (int c = 0; c < 12 && files[i].name[c] != 0; ++c)
      record[30 + c] = static_cast<uint8_t>(files[i].name[c]);
    Move(dta, Linear(record), sizeof record);
    return Succeed();
  }
  Fail(dos_error::NoMoreFiles);
}

void Rename() {
  char from[80], to[80];
  NameAt(frame.ds, Dx(), from);
  NameAt(frame.es, static_cast<uint16_t>(frame.edi), to);
  const int file = FindFile(from);
  if (file < 0) return Fail(dos_error::FileNotFound);
  if (FindFile(to) >= 0) return Fail(dos_error::AccessDenied);
  memcpy(files[file].name, to, sizeof to);
  Succeed();
}

void Delete() {
  char name[80];
  NameAt(frame.ds, Dx(), name);
  const int file = FindFile(name);
  if (file < 0) return Fail(dos_error::FileNotFound);
  files[file].used = false;
  Succeed();
}

// The files, then the status, out of the machine; then QEMU ends.
[[noreturn]] void Exit(uint8_t status) {
  for (int i = 0; i < MaxFiles; ++i) {
    if (!files[i].used) continue;
    Out('F');
    uint8_t length = 0;
    while (files[i].name[length] != 0) ++length;
    Out(length);
    OutBytes(reinterpret_cast<const uint8_t*>(files[i].name), length);
    OutWord(static_cast<uint16_t>(files[i].size));
    OutWord(static_cast<uint16_t>(files[i].size >> 16));
    for (uint32_t at = 0; at < files[i].size; at += sizeof chunk) {
      const uint32_t part = files[i].size - at > sizeof chunk ? sizeof chunk : files[i].size - at;
      Move(Linear(chunk), FileBase(i) + at, part);
      OutBytes(chunk, part);
    }
  }
  Out('X');
  Out(status);
  Quit(status);
}

void SetVector(uint8_t number, uint16_t segment, uint16_t offset) {
  const uint16_t vector[2] = {offset, segment};
  Move(Linear(0, static_cast<uint16_t>(number * 4)), Linear(vector), 4);
}

}  // namespace

extern "C" void Dos21(Frame* /*saved*/) {
  switch (Ah()) {
    case int21::SetTransferArea:
      dta = Linear(frame.ds, Dx());
      return;
    case int21::SetVector:
      return SetVector(Al(), frame.ds, Dx());
    case int21::GetVector: {
      uint16_t vector[2];
      Move(Linear(vector), Linear(0, static_cast<uint16_t>(Al() * 4)), 4);
      SetBx(vector[0]);
      frame.es = vector[1];
      return;
    }
    case int21::CreateFile:
      return Create(false);
    case int21::OpenFile:
      return Open();
    case int21::CloseFile:
      if (Bx() < FirstFileHandle) return Succeed();
      if (FileHandleOf(Bx()) == nullptr) return Fail(dos_error::InvalidHandle);
      handles[Bx()].open = false;
      return Succeed();
    case int21::ReadFile:
      return Read();
    case int21::WriteFile:
      return Write();
    case int21::DeleteFile:
      return Delete();
    case int21::MoveFilePointer:
      return Seek();
    case int21::DeviceControl:
      if (Al() != 0) break;
      // Handles 1 and 2 are files, so that the program writes its log rows
      // through DOS; on drive C:.
      if (Bx() > 2 && FileHandleOf(Bx()) == nullptr) return Fail(dos_error::InvalidHandle);
      SetDx(Bx() == 0 ? 0x0081 : 0x0002);
      return Succeed();
    case int21::DuplicateHandle: {
      Handle* handle = FileHandleOf(Bx());
      if (handle == nullptr) return Fail(dos_error::InvalidHandle);
      const int h = NewHandle(handle->file);
      if (h < 0) return Fail(dos_error::TooManyOpenFiles);
      handles[h].position = handle->position;
      SetAx(static_cast<uint16_t>(h));
      return Succeed();
    }
    case int21::Exit:
      Exit(Al());
    case int21::FindFirst:
      return FindFirst();
    case int21::FindNext:
      return Fail(dos_error::NoMoreFiles);
    case int21::RenameFile:
      return Rename();
    case int21::CreateNewFile:
      return Create(true);
    case int21::CommitFile:
      if (FileHandleOf(Bx()) == nullptr) return Fail(dos_error::InvalidHandle);
      return Succeed();
    default:
      break;
  }
  Out('U');
  OutWord(static_cast<uint16_t>(frame.eax));
  Quit(0x7D);
}

// The program after the loader in the boot disk: a sector of parameters (the
// command tail as the PSP holds it at 80h, then from byte 128 on the
// environment, its strings each ending in NUL and a NUL after the last), then
// the MZ program.
extern "C" [[noreturn]] void LoaderMain() {
  const uint8_t* parameters = __loader_end;
  const uint8_t* exe = parameters + 512;
  const auto word = [exe](int at) { return static_cast<uint16_t>(exe[at] | exe[at + 1] << 8); };
  if (word(0) != 0x5A4D) Refuse("no MZ header");
  if (word(6) != 0) Refuse("the program has relocations");
  const uint32_t fileSize =
      static_cast<uint32_t>(word(4)) * 512 - (word(2) == 0 ? 0 : 512 - word(2));
  const uint32_t headerSize = static_cast<uint32_t>(word(8)) * 16;
  if (Linear(exe) + fileSize > LoadedEnd)
    Refuse("the program is larger than the boot sector reads");
  const uint32_t moduleSize = fileSize - headerSize;
  const uint16_t loadSegment = PspSegment + 0x10;

  uint16_t memoryKiB;
  Move(Linear(&memoryKiB), 0x413, 2);
  const uint16_t memoryTop = static_cast<uint16_t>(memoryKiB * 64);
  if (loadSegment + (moduleSize + 15) / 16 + word(10) > memoryTop) Refuse("not enough memory");

  // The environment, and after it the count of strings that follow (1) and
  // the program's own path, as DOS 3 leaves them.
  uint8_t environment[512] = {};
  int at = 0;
  while (at < 380 && !(parameters[128 + at] == 0 && (at == 0 || parameters[128 + at - 1] == 0))) {
    environment[at] = parameters[128 + at];
    ++at;
  }
  if (at == 0) environment[at++] = 0;  // an empty environment is one NUL
  environment[at++] = 0;
  environment[at++] = 1;
  environment[at++] = 0;
  const char path[] = "C:\\PROGRAM.EXE";
  memcpy(environment + at, path, sizeof path);
  Move(Linear(EnvironmentSegment, 0), Linear(environment), sizeof environment);

  uint8_t psp[256] = {};
  psp[0] = 0xCD;  // int 20h
  psp[1] = 0x20;
  psp[2] = static_cast<uint8_t>(memoryTop);
  psp[3] = static_cast<uint8_t>(memoryTop >> 8);
  psp[0x2C] = static_cast<uint8_t>(EnvironmentSegment);
  psp[0x2D] = static_cast<uint8_t>(EnvironmentSegment >> 8);
  psp[0x50] = 0xCD;  // int 21h, retf: DOS's far call entry
  psp[0x51] = 0x21;
  psp[0x52] = 0xCB;
  memcpy(psp + 0x80, parameters, 128);
  Move(Linear(PspSegment, 0), Linear(psp), sizeof psp);
  Move(Linear(loadSegment, 0), Linear(exe) + headerSize, moduleSize);

  dta = Linear(PspSegment, 0x80);
  SetVector(0x20, 0, static_cast<uint16_t>(Linear(reinterpret_cast<const void*>(&Int20Entry))));
  SetVector(0x21, 0, static_cast<uint16_t>(Linear(reinterpret_cast<const void*>(&Int21Entry))));
  SetVector(0x23, 0, static_cast<uint16_t>(Linear(reinterpret_cast<const void*>(&IretEntry))));
  SetVector(0x24, 0, static_cast<uint16_t>(Linear(reinterpret_cast<const void*>(&IretEntry))));
  EnterProgram(loadSegment + word(22), word(20), loadSegment + word(14), word(16), PspSegment);
}
