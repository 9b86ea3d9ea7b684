#include "platform/emulated/dosrun/DosRunner.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unicorn/unicorn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Startup.h"
#include "platform/emulated/Clock.h"
#include "platform/emulated/EmulatedPc.h"
#include "platform/emulated/PhysicalMemory.h"
#include "platform/emulated/PortBus.h"
#include "platform/emulated/dosrun/Pit8253.h"
#include "platform/host/CodePage437.h"
#include "platform/host/EmulatedSetup.h"
#include "platform/host/HostServices.h"

extern char** environ;

namespace dosrun {

namespace {

// Conventional memory: what DOS programs may use, below the video memory.
constexpr uint32_t kConventionalEnd = 0xA0000;
constexpr uint16_t kMemoryTopSegment = 0xA000;
// The runner's default interrupt handlers: vector n points at 0060:(n * 4),
// where "int n; iret" stands, so that a program chaining to the vector it found
// reaches the runner's service for it.
constexpr uint16_t kStubSegment = 0x0060;
constexpr uint32_t kStubsEnd = 0x0600 + 256 * 4;
constexpr uint8_t kIntOpcode = 0xCD, kIretOpcode = 0xCF, kNopOpcode = 0x90;
constexpr uint8_t kCtrlBreakVector = 0x1B;
constexpr uint32_t kBiosTimerTicks = 0x46C;

// Instructions run between two looks at the clock and the interrupt flag.
constexpr uint64_t kSliceInstructions = 100;
// While the program runs with interrupts disabled, the slices are this short:
// a loop that disables them for a few instructions each time round (to latch
// the timer, say) would otherwise be caught in that window at every slice's
// end, and an interrupt waiting behind it would not be taken for seconds.
constexpr uint64_t kShortSliceInstructions = 3;
// A program that has not ended after this much of the machine's time never will.
constexpr uint64_t kEmulatedTimeLimitUs = 3600ull * 1000000;

constexpr uint32_t FLAG_CF = 0x0001, FLAG_ZF = 0x0040, FLAG_TF = 0x0100, FLAG_IF = 0x0200;

// DOS error codes.
constexpr uint16_t kFileNotFound = 2, kPathNotFound = 3, kTooManyOpenFiles = 4, kAccessDenied = 5,
                   kInvalidHandle = 6, kFileExists = 80;

constexpr int kFirstFileHandle = 5;  // 0..4: CON in, out, err, AUX, PRN
constexpr int kHandleCount = 20;

constexpr uint16_t kScreenRows = 25, kScreenColumns = 80;

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

void WriteAll(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, bytes, count);
    if (written > 0) {
      bytes += written;
      count -= static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

[[noreturn]] void RefuseRun(const std::string& message) {
  std::fprintf(stderr, "dosrun: %s\n", message.c_str());
  ExitProgram(kRefused);
}

class Runner {
 public:
  explicit Runner(const RunOptions& options)
      : options_(options),
        pc_(host::EmulatedPcFromSettings()),
        machine_(host::TracedMachine(pc_, pc_)),
        keyboard_(pc_, hostKeyboard_),
        memory_(pc_.Memory().Ram()) {
    signal(SIGXFSZ, SIG_IGN);  // a file-size limit is a short write, as a full disk
  }

  int Run();

 private:
  // Guest memory.
  uint8_t Byte(uint32_t linear) const { return linear < kConventionalEnd ? memory_[linear] : 0xFF; }
  uint16_t Word(uint32_t linear) const {
    return static_cast<uint16_t>(Byte(linear) | Byte(linear + 1) << 8);
  }
  void SetByte(uint32_t linear, uint8_t value) {
    if (linear < kConventionalEnd) memory_[linear] = value;
  }
  void SetWord(uint32_t linear, uint16_t value) {
    SetByte(linear, static_cast<uint8_t>(value));
    SetByte(linear + 1, static_cast<uint8_t>(value >> 8));
  }
  static uint32_t Linear(uint16_t segment, uint16_t offset) {
    return (uint32_t{segment} << 4) + offset;
  }

  // Processor registers.
  uint16_t Reg(int reg) {
    uint32_t value = 0;
    uc_reg_read(uc_, reg, &value);
    return static_cast<uint16_t>(value);
  }
  void SetReg(int reg, uint16_t value) {
    uint32_t wide = value;
    uc_reg_write(uc_, reg, &wide);
  }
  uint8_t AH() { return static_cast<uint8_t>(Reg(UC_X86_REG_AX) >> 8); }
  uint8_t AL() { return static_cast<uint8_t>(Reg(UC_X86_REG_AX)); }
  uint32_t Flags() {
    uint32_t value = 0;
    uc_reg_read(uc_, UC_X86_REG_EFLAGS, &value);
    return value;
  }
  void SetFlag(uint32_t flag, bool set) {
    uint32_t value = Flags();
    value = set ? (value | flag) : (value & ~flag);
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &value);
  }
  void Succeed() { SetFlag(FLAG_CF, false); }
  void Fail(uint16_t code) {
    SetReg(UC_X86_REG_AX, code);
    SetFlag(FLAG_CF, true);
  }

  void Load();
  void SetUpMemory(uint16_t envSegment);
  uint16_t BuildEnvironment();
  void Stop(int status) {
    if (carriageReturnHeld_) WriteAll(STDOUT_FILENO, reinterpret_cast<const uint8_t*>("\r"), 1);
    carriageReturnHeld_ = false;
    exitStatus_ = status;
    stopped_ = true;
    uc_emu_stop(uc_);
  }
  void GuestFailure(const std::string& message) {
    std::fprintf(stderr, "dosrun: %s\n", message.c_str());
    Stop(kGuestFailure);
  }
  std::string Where(uint16_t backwards) {
    return Hex(Reg(UC_X86_REG_CS), 4) + ":" +
           Hex(static_cast<uint16_t>(Reg(UC_X86_REG_IP) - backwards), 4);
  }
  void Unsupported(uint8_t number) {
    GuestFailure("unsupported int " + Hex(number, 2) + "h AH=" + Hex(AH(), 2) + "h at " + Where(2));
  }

  // Time and interrupts.
  uint64_t Nanoseconds() const { return pc_.TheClock().Now() * 1000 + pendingNs_; }
  void MirrorInterruptFlag();
  void RaiseCtrlBreak();
  void KeepStepWithHost();

  // Hooks.
  static void OnInterrupt(uc_engine* uc, uint32_t number, void* self);
  static uint32_t OnIn(uc_engine* uc, uint32_t port, int size, void* self);
  static void OnOut(uc_engine* uc, uint32_t port, int size, uint32_t value, void* self);
  void Interrupt(uint8_t number);
  uint8_t PortIn(uint16_t port);
  void PortOut(uint16_t port, uint8_t value);

  // Services.
  void Dos();
  void Video();
  void Keys();
  std::string GuestString(uint32_t linear, char end, size_t limit);
  std::string HostName(const std::string& dosName) const;
  void WriteHandle();
  void CreateNew();
  void FindFirst();
  void Show(const uint8_t* bytes, size_t count);  // to standard output, cursor kept
  void Control(const std::string& sequence) {
    WriteAll(STDOUT_FILENO, reinterpret_cast<const uint8_t*>(sequence.data()), sequence.size());
  }
  void PaintStack();
  void WriteStackReport();

  RunOptions options_;
  emulated::EmulatedPc& pc_;
  Machine& machine_;
  HostKeyboard hostKeyboard_;
  host::MachineKeyboard keyboard_;
  int peekedKey_ = -1;  // a key looked at by int 16h AH=01h and not taken yet
  uint8_t* memory_;
  uc_engine* uc_ = nullptr;
  Pit8253 pit_;

  uint16_t psp_ = 0;
  uint16_t imageSegment_ = 0;
  uint32_t imageEnd_ = 0;  // linear
  uint32_t dta_ = 0;       // linear
  int hostFds_[kHandleCount];

  uint64_t pendingNs_ = 0;  // instruction time not yet on the clock
  bool interruptFlagMirrored_ = true;
  bool breakRaised_ = false;
  std::chrono::steady_clock::time_point hostStart_;

  int cursorRow_ = 0, cursorColumn_ = 0;
  const bool outputIsTerminal_ = isatty(STDOUT_FILENO) == 1;
  const bool utf8_ = host::LocaleIsUtf8();
  bool carriageReturnHeld_ = false;  // a CR that may begin a CR LF
  bool homedByClear_ = false;        // nothing written or moved since a clear

  // The program's stack, as its .STK file describes it: offsets in the stack
  // segment, and the byte its untouched part holds.
  bool stackDescribed_ = false;
  unsigned stackLow_ = 0, stackHigh_ = 0, stackPaint_ = 0;

  bool stopped_ = false;
  int exitStatus_ = 0;
};

void Runner::Load() {
  std::FILE* file = std::fopen(options_.program.c_str(), "rb");
  if (file == nullptr) RefuseRun("cannot open the program " + options_.program);
  std::vector<uint8_t> exe;
  uint8_t block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
    exe.insert(exe.end(), block, block + n);
  std::fclose(file);

  auto field = [&exe](size_t at) { return static_cast<uint16_t>(exe[at] | exe[at + 1] << 8); };
  if (exe.size() < 0x1C || !((exe[0] == 'M' && exe[1] == 'Z') || (exe[0] == 'Z' && exe[1] == 'M')))
    RefuseRun(options_.program + " is no MZ executable");
  const uint16_t lastPage = field(0x02), pages = field(0x04), relocations = field(0x06),
                 headerParagraphs = field(0x08), minAlloc = field(0x0A), stackSegment = field(0x0E),
                 stackPointer = field(0x10), ip = field(0x14), codeSegment = field(0x16),
                 relocationTable = field(0x18);
  uint32_t fileSize = uint32_t{pages} * 512;
  if (lastPage != 0) fileSize -= 512 - lastPage;
  const uint32_t headerSize = uint32_t{headerParagraphs} * 16;
  if (pages == 0 || fileSize < headerSize || fileSize > exe.size() ||
      uint32_t{relocationTable} + uint32_t{relocations} * 4 > exe.size())
    RefuseRun(options_.program + " has a damaged MZ header");
  const uint32_t imageSize = fileSize - headerSize;

  imageSegment_ = static_cast<uint16_t>(psp_ + 0x10);
  const uint32_t base = Linear(imageSegment_, 0);
  if (base + imageSize + uint32_t{minAlloc} * 16 > kConventionalEnd)
    RefuseRun("not enough memory for " + options_.program + " at segment " + Hex(psp_, 4));
  std::memcpy(memory_ + base, exe.data() + headerSize, imageSize);
  imageEnd_ = base + imageSize;

  // Each relocation names a word of the image that holds a segment relative to
  // the image's start.
  for (uint16_t r = 0; r < relocations; ++r) {
    const uint32_t entry = relocationTable + uint32_t{r} * 4;
    const uint32_t at =
        Linear(static_cast<uint16_t>(imageSegment_ + field(entry + 2)), field(entry));
    if (at + 2 > kConventionalEnd) RefuseRun(options_.program + " has a damaged relocation");
    SetWord(at, static_cast<uint16_t>(Word(at) + imageSegment_));
  }

  SetReg(UC_X86_REG_CS, static_cast<uint16_t>(imageSegment_ + codeSegment));
  SetReg(UC_X86_REG_IP, ip);
  SetReg(UC_X86_REG_SS, static_cast<uint16_t>(imageSegment_ + stackSegment));
  SetReg(UC_X86_REG_SP, stackPointer);
  SetReg(UC_X86_REG_DS, psp_);
  SetReg(UC_X86_REG_ES, psp_);
  SetReg(UC_X86_REG_DX, psp_);
  SetReg(UC_X86_REG_CX, 0x00FF);
  uint32_t flags = 0x0002 | FLAG_IF;
  uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags);
}

uint16_t Runner::BuildEnvironment() {
  // NAME=VALUE strings, an empty one, a count of 1 and the program's full name.
  std::vector<uint8_t> block;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::strncmp(*variable, "DISC_", 5) != 0) continue;
    block.insert(block.end(), *variable, *variable + std::strlen(*variable) + 1);
  }
  const char comspec[] = "COMSPEC=C:\\COMMAND.COM";
  block.insert(block.end(), comspec, comspec + sizeof comspec);
  block.push_back(0);
  block.push_back(1);
  block.push_back(0);
  std::string name = options_.program;
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  name = "C:\\" + name;
  block.insert(block.end(), name.begin(), name.end());
  block.push_back(0);
  if (block.size() > 32768) RefuseRun("the DISC_ settings fill more than a DOS environment holds");

  const uint32_t paragraphs = static_cast<uint32_t>((block.size() + 15) / 16);
  if (Linear(psp_, 0) < kStubsEnd + paragraphs * 16)
    RefuseRun("the load segment " + Hex(psp_, 4) + " leaves no room for the environment");
  const uint16_t segment = static_cast<uint16_t>(psp_ - paragraphs);
  std::memcpy(memory_ + Linear(segment, 0), block.data(), block.size());
  return segment;
}

void Runner::SetUpMemory(uint16_t envSegment) {
  // The interrupt vectors and the runner's handlers behind them.
  for (int n = 0; n < 256; ++n) {
    const uint16_t offset = static_cast<uint16_t>(n * 4);
    SetWord(static_cast<uint32_t>(n * 4), offset);
    SetWord(static_cast<uint32_t>(n * 4 + 2), kStubSegment);
    const uint32_t stub = Linear(kStubSegment, offset);
    SetByte(stub, kIntOpcode);
    SetByte(stub + 1, static_cast<uint8_t>(n));
    SetByte(stub + 2, kIretOpcode);
    SetByte(stub + 3, kNopOpcode);
  }
  // The BIOS's own Ctrl-Break handler does nothing.
  SetByte(Linear(kStubSegment, kCtrlBreakVector * 4), kIretOpcode);

  // The BIOS data area: memory size, the video mode and its columns and rows.
  SetWord(0x413, 640);
  SetByte(0x449, 3);
  SetWord(0x44A, kScreenColumns);
  SetByte(0x484, kScreenRows - 1);

  // The program segment prefix.
  const uint32_t psp = Linear(psp_, 0);
  std::memset(memory_ + psp, 0, 256);
  SetByte(psp + 0x00, 0xCD);
  SetByte(psp + 0x01, 0x20);
  SetWord(psp + 0x02, kMemoryTopSegment);
  for (int v = 0; v < 3; ++v) {  // the vectors 22h..24h as they were at the start
    SetWord(psp + 0x0A + v * 4, Word((0x22 + v) * 4));
    SetWord(psp + 0x0C + v * 4, Word((0x22 + v) * 4 + 2));
  }
  SetWord(psp + 0x2C, envSegment);
  SetByte(psp + 0x50, 0xCD);  // int 21h; retf
  SetByte(psp + 0x51, 0x21);
  SetByte(psp + 0x52, 0xCB);
  for (uint32_t fcb : {0x5Cu, 0x6Cu})
    for (uint32_t i = 1; i <= 11; ++i) SetByte(psp + fcb + i, ' ');

  std::string tail;
  for (const std::string& argument : options_.arguments) tail += " " + argument;
  if (tail.size() > 126) RefuseRun("the parameters are longer than the 126 bytes DOS passes on");
  SetByte(psp + 0x80, static_cast<uint8_t>(tail.size()));
  std::memcpy(memory_ + psp + 0x81, tail.data(), tail.size());
  SetByte(psp + 0x81 + static_cast<uint32_t>(tail.size()), 0x0D);
  dta_ = psp + 0x80;
}

void Runner::MirrorInterruptFlag() {
  const bool enabled = (Flags() & FLAG_IF) != 0;
  if (enabled == interruptFlagMirrored_) return;
  interruptFlagMirrored_ = enabled;
  if (enabled) {
    machine_.EnableInterrupts();
  } else {
    machine_.DisableInterrupts();
  }
}

// As the BIOS keyboard handler does on Ctrl-Break: through the vector, with an
// interrupt frame on the program's stack.
void Runner::RaiseCtrlBreak() {
  breakRaised_ = true;
  const uint16_t ss = Reg(UC_X86_REG_SS);
  uint16_t sp = Reg(UC_X86_REG_SP);
  const uint16_t frame[3] = {Reg(UC_X86_REG_IP), Reg(UC_X86_REG_CS),
                             static_cast<uint16_t>(Flags())};
  for (uint16_t word : {frame[2], frame[1], frame[0]}) {
    sp = static_cast<uint16_t>(sp - 2);
    SetWord(Linear(ss, sp), word);
  }
  SetReg(UC_X86_REG_SP, sp);
  uint32_t flags = Flags() & ~(FLAG_IF | FLAG_TF);
  uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags);
  SetReg(UC_X86_REG_CS, Word(kCtrlBreakVector * 4 + 2));
  SetReg(UC_X86_REG_IP, Word(kCtrlBreakVector * 4));
  MirrorInterruptFlag();
}

void Runner::KeepStepWithHost() {
  const auto due = hostStart_ + std::chrono::microseconds(pc_.TheClock().Now());
  if (due > std::chrono::steady_clock::now()) std::this_thread::sleep_until(due);
}

int Runner::Run() {
  if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK) RefuseRun("no x86 processor emulator");
  if (uc_mem_map_ptr(uc_, 0, kConventionalEnd, UC_PROT_ALL, memory_) != UC_ERR_OK)
    RefuseRun("cannot give the processor its memory");
  for (int& fd : hostFds_) fd = -1;
  for (int h = 0; h < 3; ++h) hostFds_[h] = h;

  psp_ = options_.pspSegment;
  const uint16_t envSegment = BuildEnvironment();
  SetUpMemory(envSegment);
  Load();

  uc_hook hook;
  uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(OnInterrupt), this, 1, 0);
  uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(OnIn), this, 1, 0, UC_X86_INS_IN);
  uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(OnOut), this, 1, 0, UC_X86_INS_OUT);
  if (!options_.stackReport.empty()) PaintStack();

  const bool realTime = host::Setting("DISC_CLOCK") != nullptr &&
                        std::strcmp(host::Setting("DISC_CLOCK"), "real") == 0;
  hostStart_ = std::chrono::steady_clock::now();
  emulated::Clock& clock = pc_.TheClock();
  while (!stopped_) {
    MirrorInterruptFlag();
    const uint32_t begin = Linear(Reg(UC_X86_REG_CS), Reg(UC_X86_REG_IP));
    const uint64_t slice = (Flags() & FLAG_IF) != 0 ? kSliceInstructions : kShortSliceInstructions;
    const uc_err error = uc_emu_start(uc_, begin, kConventionalEnd + 0x10000, 0, slice);
    if (stopped_) break;
    if (error != UC_ERR_OK) {
      // The emulator knows only the block of code the fault lies in.
      GuestFailure(std::string("the program crashed near ") + Where(0) + ": " + uc_strerror(error));
      break;
    }
    // Unicorn 2.0 leaves the linear address of the next instruction in EIP when
    // it stops at the end of a count; the program knows it as CS:IP.
    uint32_t linear = 0;
    uc_reg_read(uc_, UC_X86_REG_EIP, &linear);
    SetReg(UC_X86_REG_IP, static_cast<uint16_t>(linear - (uint32_t{Reg(UC_X86_REG_CS)} << 4)));
    pendingNs_ += slice * kNanosecondsPerInstruction;
    clock.Advance(pendingNs_ / 1000);
    pendingNs_ %= 1000;
    // The BIOS timer tick (IRQ 0, each 65536 input clocks of the PIT) counts
    // at 0040:006C while the processor takes interrupts.
    if ((Flags() & FLAG_IF) != 0) {
      const uint32_t ticks = static_cast<uint32_t>(Pit8253::ClocksAt(Nanoseconds()) / 65536);
      SetWord(kBiosTimerTicks, static_cast<uint16_t>(ticks));
      SetWord(kBiosTimerTicks + 2, static_cast<uint16_t>(ticks >> 16));
    }
    if (realTime) KeepStepWithHost();
    if (clock.Now() > kEmulatedTimeLimitUs) {
      GuestFailure("the program has run for an hour of the machine's time without ending");
      break;
    }
    if (options_.breakAfterMs >= 0 && !breakRaised_ &&
        clock.Now() >= static_cast<uint64_t>(options_.breakAfterMs) * 1000 &&
        (Flags() & FLAG_IF) != 0)
      RaiseCtrlBreak();
  }
  if (!options_.stackReport.empty()) WriteStackReport();
  uc_close(uc_);
  for (int h = kFirstFileHandle; h < kHandleCount; ++h)
    if (hostFds_[h] >= 0) close(hostFds_[h]);  // as DOS closes what a program leaves open
  return exitStatus_;
}

// The .STK file beside a program tells where its stack lies and what it is
// painted with ("stack_low=0x.... stack_high=0x.... paint=0x.."); the program
// paints it itself, after any move, and the runner paints it too before the
// start, for a program that does not.
void Runner::PaintStack() {
  std::FILE* description = std::fopen(options_.stackReport.c_str(), "r");
  if (description == nullptr)
    RefuseRun("cannot read the stack description " + options_.stackReport);
  stackDescribed_ = std::fscanf(description, "stack_low=%x stack_high=%x paint=%x", &stackLow_,
                                &stackHigh_, &stackPaint_) == 3 &&
                    stackLow_ < stackHigh_ && stackHigh_ <= 0x10000 && stackPaint_ <= 0xFF;
  std::fclose(description);
  if (!stackDescribed_) RefuseRun(options_.stackReport + " describes no stack");
  const uint32_t base = Linear(Reg(UC_X86_REG_SS), 0);
  for (uint32_t at = stackLow_; at < stackHigh_; ++at)
    SetByte(base + at, static_cast<uint8_t>(stackPaint_));
}

// The deepest use is where the paint ends, in the stack segment the program
// ended in.
void Runner::WriteStackReport() {
  const uint32_t base = Linear(Reg(UC_X86_REG_SS), 0);
  uint32_t untouched = stackLow_;
  while (untouched < stackHigh_ && Byte(base + untouched) == stackPaint_) ++untouched;
  std::fprintf(stderr, "dosrun: stack: %u of %u bytes used, %u to spare\n", stackHigh_ - untouched,
               stackHigh_ - stackLow_, untouched - stackLow_);
}

void Runner::OnInterrupt(uc_engine*, uint32_t number, void* self) {
  static_cast<Runner*>(self)->Interrupt(static_cast<uint8_t>(number));
}

uint32_t Runner::OnIn(uc_engine*, uint32_t port, int size, void* self) {
  Runner& runner = *static_cast<Runner*>(self);
  uint32_t value = 0;
  for (int i = 0; i < size; ++i)
    value |= uint32_t{runner.PortIn(static_cast<uint16_t>(port + i))} << (8 * i);
  return value;
}

void Runner::OnOut(uc_engine*, uint32_t port, int size, uint32_t value, void* self) {
  Runner& runner = *static_cast<Runner*>(self);
  for (int i = 0; i < size; ++i)
    runner.PortOut(static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)));
}

uint8_t Runner::PortIn(uint16_t port) {
  MirrorInterruptFlag();
  if (port >= 0x40 && port <= 0x43) {
    pc_.TheClock().Advance(emulated::PortBus::kIoCycleMicroseconds);
    return port == 0x40 ? pit_.counter_r(Pit8253::ClocksAt(Nanoseconds())) : 0xFF;
  }
  return machine_.PortIn(port);
}

void Runner::PortOut(uint16_t port, uint8_t value) {
  MirrorInterruptFlag();
  if (port >= 0x40 && port <= 0x43) {
    pc_.TheClock().Advance(emulated::PortBus::kIoCycleMicroseconds);
    const uint64_t clocks = Pit8253::ClocksAt(Nanoseconds());
    if (port == 0x40) pit_.counter_w(value, clocks);
    if (port == 0x43) pit_.control_w(value, clocks);
    return;
  }
  machine_.PortOut(port, value);
}

void Runner::Interrupt(uint8_t number) {
  if (stopped_) return;
  // A processor exception comes here too; only an int instruction is a call.
  const uint32_t at = Linear(Reg(UC_X86_REG_CS), static_cast<uint16_t>(Reg(UC_X86_REG_IP) - 2));
  if (Byte(at) != kIntOpcode || Byte(at + 1) != number) {
    GuestFailure("the program crashed at " + Where(0) + ": processor exception " +
                 std::to_string(number));
    return;
  }
  switch (number) {
    case 0x21:
      Dos();
      break;
    case 0x20:
      Stop(0);
      break;
    case 0x10:
      Video();
      break;
    case 0x16:
      Keys();
      break;
    default:
      Unsupported(number);
  }
}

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

// The DOS program's standard output as the Linux build writes its own: a byte
// below 0x20 other than the line controls shows as a dot, a byte from 0x7F up
// as the PC's glyph (or a dot where the locale is not UTF-8); a DOS text file's
// CR LF is a line feed in a Linux file or pipe.
void Runner::Show(const uint8_t* bytes, size_t count) {
  std::string shown;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (carriageReturnHeld_) {
      carriageReturnHeld_ = false;
      if (byte != '\n') shown += '\r';
    }
    if (byte == '\r' && !outputIsTerminal_) {
      carriageReturnHeld_ = true;
    } else if (byte == '\r' || byte == '\n' || byte == '\b' || byte == 0x07) {
      shown += static_cast<char>(byte);
    } else if (byte < 0x20) {
      shown += '.';
    } else {
      uint8_t glyph[3];
      shown.append(reinterpret_cast<const char*>(glyph),
                   static_cast<size_t>(host::ShownBytes(byte, utf8_, glyph)));
    }
  }
  WriteAll(STDOUT_FILENO, reinterpret_cast<const uint8_t*>(shown.data()), shown.size());
  if (count > 0) homedByClear_ = false;
  for (size_t i = 0; i < count; ++i) {
    switch (bytes[i]) {
      case '\r':
        cursorColumn_ = 0;
        break;
      case '\n':
        cursorRow_ = std::min(cursorRow_ + 1, kScreenRows - 1);
        break;
      case '\b':
        if (cursorColumn_ > 0) --cursorColumn_;
        break;
      case 0x07:
        break;
      default:
        if (++cursorColumn_ >= kScreenColumns) {
          cursorColumn_ = 0;
          cursorRow_ = std::min(cursorRow_ + 1, kScreenRows - 1);
        }
    }
  }
}

void Runner::Dos() {
  const uint16_t ds = Reg(UC_X86_REG_DS), dx = Reg(UC_X86_REG_DX), bx = Reg(UC_X86_REG_BX);
  switch (AH()) {
    case 0x00:
      Stop(0);
      break;
    case 0x02: {
      const uint8_t character = static_cast<uint8_t>(dx);
      Show(&character, 1);
      break;
    }
    case 0x09: {
      const std::string text = GuestString(Linear(ds, dx), '$', 65535);
      Show(reinterpret_cast<const uint8_t*>(text.data()), text.size());
      break;
    }
    case 0x1A:
      dta_ = Linear(ds, dx);
      break;
    case 0x25:
      SetWord(AL() * 4u, dx);
      SetWord(AL() * 4u + 2, ds);
      break;
    case 0x2F: {
      // The DTA as ES:BX; the runner keeps it linear, so name it from its paragraph.
      SetReg(UC_X86_REG_ES, static_cast<uint16_t>(dta_ >> 4));
      SetReg(UC_X86_REG_BX, static_cast<uint16_t>(dta_ & 0x0F));
      break;
    }
    case 0x30:
      SetReg(UC_X86_REG_AX, 0x0005);  // DOS 5.0
      SetReg(UC_X86_REG_BX, 0);
      SetReg(UC_X86_REG_CX, 0);
      break;
    case 0x35:
      SetReg(UC_X86_REG_BX, Word(AL() * 4u));
      SetReg(UC_X86_REG_ES, Word(AL() * 4u + 2));
      break;
    case 0x3E:
      if (bx < kFirstFileHandle || bx >= kHandleCount || hostFds_[bx] < 0) {
        if (bx < 3) {
          Succeed();  // the console stays open
        } else {
          Fail(kInvalidHandle);
        }
        break;
      }
      close(hostFds_[bx]);
      hostFds_[bx] = -1;
      Succeed();
      break;
    case 0x40:
      WriteHandle();
      break;
    case 0x42: {
      if (AL() != 0x00) return Unsupported(0x21);
      if (bx < kFirstFileHandle || bx >= kHandleCount || hostFds_[bx] < 0)
        return Fail(kInvalidHandle);
      const off_t to = static_cast<off_t>(uint32_t{Reg(UC_X86_REG_CX)} << 16 | dx);
      const off_t at = lseek(hostFds_[bx], to, SEEK_SET);
      if (at < 0) return Fail(kAccessDenied);
      SetReg(UC_X86_REG_AX, static_cast<uint16_t>(at));
      SetReg(UC_X86_REG_DX, static_cast<uint16_t>(at >> 16));
      Succeed();
      break;
    }
    case 0x44: {
      if (AL() != 0x00) return Unsupported(0x21);
      if (bx >= kHandleCount || hostFds_[bx] < 0) return Fail(kInvalidHandle);
      // The console is a character device (bits 0 and 1: its input and output)
      // only where the host's descriptor is a terminal; redirected, it is a file.
      const bool device = bx < 3 && isatty(hostFds_[bx]) == 1;
      SetReg(UC_X86_REG_DX, device ? 0x80D3 : 0x0000);
      SetReg(UC_X86_REG_AX, device ? 0x80D3 : 0x0000);
      Succeed();
      break;
    }
    case 0x4C:
      Stop(AL());
      break;
    case 0x4E:
      FindFirst();
      break;
    case 0x5B:
      CreateNew();
      break;
    case 0x62:
      SetReg(UC_X86_REG_BX, psp_);
      break;
    default:
      Unsupported(0x21);
  }
}

void Runner::WriteHandle() {
  const uint16_t bx = Reg(UC_X86_REG_BX), cx = Reg(UC_X86_REG_CX);
  const uint32_t from = Linear(Reg(UC_X86_REG_DS), Reg(UC_X86_REG_DX));
  if (bx >= kHandleCount || hostFds_[bx] < 0) return Fail(kInvalidHandle);
  if (bx == 0) return Fail(kAccessDenied);
  if (from + cx > kConventionalEnd) return Fail(kAccessDenied);
  if (bx == 1) {
    Show(memory_ + from, cx);
  } else if (bx == 2) {
    WriteAll(STDERR_FILENO, memory_ + from, cx);
  } else if (cx == 0) {
    // A write of nothing cuts the file at its position.
    const off_t at = lseek(hostFds_[bx], 0, SEEK_CUR);
    if (at < 0 || ftruncate(hostFds_[bx], at) != 0) return Fail(kAccessDenied);
  } else {
    // A full disk is no error to DOS: the count tells what was stored.
    size_t stored = 0;
    while (stored < cx) {
      const ssize_t written = write(hostFds_[bx], memory_ + from + stored, cx - stored);
      if (written > 0) {
        stored += static_cast<size_t>(written);
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else if (written < 0 && errno != ENOSPC && errno != EFBIG && errno != EDQUOT) {
        return Fail(kAccessDenied);
      } else {
        break;
      }
    }
    SetReg(UC_X86_REG_AX, static_cast<uint16_t>(stored));
    return Succeed();
  }
  SetReg(UC_X86_REG_AX, cx);
  Succeed();
}

void Runner::CreateNew() {
  const std::string name =
      HostName(GuestString(Linear(Reg(UC_X86_REG_DS), Reg(UC_X86_REG_DX)), '\0', 128));
  int handle = kFirstFileHandle;
  while (handle < kHandleCount && hostFds_[handle] >= 0) ++handle;
  if (handle == kHandleCount) return Fail(kTooManyOpenFiles);
  if (name.empty()) return Fail(kPathNotFound);
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    switch (errno) {
      case EEXIST:
        return Fail(kFileExists);
      case ENOENT:
      case ENOTDIR:
      case ENAMETOOLONG:
      case ELOOP:
        return Fail(kPathNotFound);
      case EMFILE:
      case ENFILE:
        return Fail(kTooManyOpenFiles);
      default:
        return Fail(kAccessDenied);
    }
  }
  hostFds_[handle] = fd;
  SetReg(UC_X86_REG_AX, static_cast<uint16_t>(handle));
  Succeed();
}

// The name is matched exactly, as the host's file system holds it: a * or ? is
// a character of the name.
void Runner::FindFirst() {
  const std::string name =
      HostName(GuestString(Linear(Reg(UC_X86_REG_DS), Reg(UC_X86_REG_DX)), '\0', 128));
  if (name.empty()) return Fail(kPathNotFound);
  struct stat entry {};
  if (lstat(name.c_str(), &entry) != 0) {
    if (errno != ENOENT) return Fail(errno == EACCES ? kAccessDenied : kPathNotFound);
    const size_t slash = name.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    struct stat directory {};
    const bool parentIsDirectory =
        stat(parent.c_str(), &directory) == 0 && S_ISDIR(directory.st_mode);
    return Fail(parentIsDirectory ? kFileNotFound : kPathNotFound);
  }
  // The find record: the search state, then what DOS tells of the entry.
  for (uint32_t i = 0; i < 43; ++i) SetByte(dta_ + i, 0);
  SetByte(dta_ + 0x15, S_ISDIR(entry.st_mode) ? 0x10 : 0x20);
  const uint32_t size =
      entry.st_size > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(entry.st_size);
  SetWord(dta_ + 0x1A, static_cast<uint16_t>(size));
  SetWord(dta_ + 0x1C, static_cast<uint16_t>(size >> 16));
  const size_t slash = name.rfind('/');
  std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  last = last.substr(0, 12);
  for (size_t i = 0; i < last.size(); ++i)
    SetByte(dta_ + 0x1E + static_cast<uint32_t>(i),
            static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(last[i]))));
  SetReg(UC_X86_REG_AX, 0);
  Succeed();
}

void Runner::Video() {
  switch (AH()) {
    case 0x0F:
      SetReg(UC_X86_REG_AX, static_cast<uint16_t>(kScreenColumns << 8 | 0x03));
      SetReg(UC_X86_REG_BX, static_cast<uint16_t>(Reg(UC_X86_REG_BX) & 0x00FF));
      break;
    case 0x06: {
      const uint16_t cx = Reg(UC_X86_REG_CX), dx = Reg(UC_X86_REG_DX);
      if (AL() != 0 || cx != 0x0000 || dx != 0x184F) return Unsupported(0x10);
      // The whole screen cleared, as the host's terminal console clears it.
      Control("\x1b[2J\x1b[H");
      cursorRow_ = 0;
      cursorColumn_ = 0;
      homedByClear_ = true;
      break;
    }
    case 0x02: {
      const uint16_t dx = Reg(UC_X86_REG_DX);
      const int row = std::min<int>(dx >> 8, kScreenRows - 1);
      const int column = std::min<int>(dx & 0xFF, kScreenColumns - 1);
      // A program homes the cursor after the BIOS clear, which leaves it where
      // it was; the terminal's clear above has homed it already.
      const bool home = homedByClear_ && row == 0 && column == 0;
      homedByClear_ = false;
      if (home) {
      } else if (row == cursorRow_) {
        Control("\x1b[" + std::to_string(column + 1) + "G");
      } else {
        Control("\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H");
      }
      cursorRow_ = row;
      cursorColumn_ = column;
      break;
    }
    case 0x03:
      SetReg(UC_X86_REG_DX, static_cast<uint16_t>(cursorRow_ << 8 | cursorColumn_));
      SetReg(UC_X86_REG_CX, 0x0607);
      break;
    default:
      Unsupported(0x10);
  }
}

void Runner::Keys() {
  switch (AH()) {
    case 0x00: {
      const uint8_t key = peekedKey_ >= 0 ? static_cast<uint8_t>(peekedKey_) : keyboard_.ReadKey();
      peekedKey_ = -1;
      SetReg(UC_X86_REG_AX, key);
      break;
    }
    case 0x01:
      if (peekedKey_ < 0 && keyboard_.KeyWaiting()) peekedKey_ = keyboard_.ReadKey();
      if (peekedKey_ >= 0) SetReg(UC_X86_REG_AX, static_cast<uint16_t>(peekedKey_));
      SetFlag(FLAG_ZF, peekedKey_ < 0);
      break;
    default:
      Unsupported(0x16);
  }
}

}  // namespace

int RunDosProgram(const RunOptions& options) {
  host::SetProgramName("dosrun");
  static Runner runner(options);
  return runner.Run();
}

}  // namespace dosrun
