// The runner of a DOS program: the processor emulator, the program's memory
// and the services it is given, in one object whose parts live in the files
// beside this one: the MZ loader (MzLoader.cpp), the DOS services
// (DosServices.cpp), the BIOS screen and keys (BiosConsole.cpp) and the run
// loop with its time, ports and interrupts (DosRunner.cpp).
#pragma once

#include <signal.h>
#include <stdint.h>
#include <unicorn/unicorn.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/dos/DosFunctions.h"
#include "platform/emulated/Clock.h"
#include "platform/emulated/EmulatedPc.h"
#include "platform/emulated/PhysicalMemory.h"
#include "platform/host/CodePage437.h"
#include "platform/host/EmulatedSetup.h"
#include "platform/host/HostServices.h"
#include "tools/dosrun/DosRunner.h"
#include "tools/dosrun/Pit8253.h"
#include "tools/dosrun/ServiceCosts.h"

namespace dosrun {

// Conventional memory: what DOS programs may use, below the video memory.
constexpr uint32_t kConventionalEnd = 0xA0000;
constexpr uint16_t kMemoryTopSegment = 0xA000;
// The runner's default interrupt handlers: vector n points at 0060:(n * 4),
// where "int n; iret" stands, so that a program chaining to the vector it found
// reaches the runner's service for it.
constexpr uint16_t kStubSegment = 0x0060;
constexpr uint32_t kStubsEnd = 0x0600 + 256 * 4;
constexpr uint8_t kIntOpcode = 0xCD, kIretOpcode = 0xCF, kNopOpcode = 0x90;
constexpr uint32_t kBiosTimerTicks = 0x46C;
// Channel 0 counts 65536 input clocks a tick from time 0, and its output rises
// on the clock after the last of them (the count is loaded on the clock after
// its write): the BIOS's ticks by a moment's input clocks.
constexpr uint64_t kTickEdgeClock = 1;
inline uint64_t BiosTicksAt(uint64_t clocks) {
  return clocks < kTickEdgeClock ? 0 : (clocks - kTickEdgeClock) / 65536;
}

// The highest linear address a block of code may start at: the end of the
// first megabyte and the 64 KiB above it that real mode also reaches.
constexpr uint32_t kAddressSpaceEnd = 0x110000;
// A program that has not ended after this much of the machine's time never will.
constexpr uint64_t kEmulatedTimeLimitUs = 3600ull * 1000000;

constexpr uint32_t FLAG_CF = 0x0001, FLAG_ZF = 0x0040, FLAG_TF = 0x0100, FLAG_IF = 0x0200;

constexpr int kFirstFileHandle = 5;  // 0..4: CON in, out, err, AUX, PRN
constexpr int kHandleCount = 20;

constexpr uint16_t kScreenColumns = 80;

std::string Hex(uint32_t value, int digits);
void WriteAll(int fd, const uint8_t* bytes, size_t count);
[[noreturn]] void RefuseRun(const std::string& message);
// Ctrl-C at the terminal, to be passed to the program as the PC's Ctrl-Break.
void CatchCtrlC();

class Runner {
 public:
  explicit Runner(const RunOptions& options)
      : options_(options),
        pc_(host::EmulatedPcFromSettings()),
        machine_(host::TracedMachine(pc_, pc_)),
        keyboard_(pc_, hostKeyboard_),
        memory_(pc_.Memory().Ram()) {
    signal(SIGXFSZ, SIG_IGN);  // a file-size limit is a short write, as a full disk
    CatchCtrlC();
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
  // The time a service takes, `times` over: on the clock from the program's
  // next block of code on, as its own instructions' time is.
  void Charge(const ServiceCost& cost, uint32_t times = 1) {
    pendingNs_ += uint64_t{times} * (uint64_t{cost.instructions} * options_.nsPerInstruction +
                                     uint64_t{cost.microseconds} * 1000);
  }
  void MirrorInterruptFlag();
  void CountBiosTick();
  void RaiseCtrlBreak();
  void KeepStepWithHost();
  void PlanAttention();
  bool Attend();
  void Resume();

  // Hooks.
  static void OnBlock(uc_engine* uc, uint64_t address, uint32_t size, void* self);
  void Block(uint32_t linear, uint32_t size);
  static bool OnStore(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value,
                      void* self);
  void Store(uint32_t linear, int size, uint64_t value);
  void ForgetCode(uint32_t linear, int size);
  void Remember(uint32_t at);
  bool MemoryAsAtLastPoll() const;
  static void OnInterrupt(uc_engine* uc, uint32_t number, void* self);
  static uint32_t OnIn(uc_engine* uc, uint32_t port, int size, void* self);
  static void OnOut(uc_engine* uc, uint32_t port, int size, uint32_t value, void* self);
  void Interrupt(uint8_t number);
  uint8_t PortIn(uint16_t port);
  void PortOut(uint16_t port, uint8_t value);
  uint8_t SystemControlIn();
  void FastForwardPoll(uint16_t port, uint8_t value);

  // Services.
  void Dos();
  void Video();
  void Keys();
  std::string GuestString(uint32_t linear, char end, size_t limit);
  std::string HostName(const std::string& dosName) const;
  void ChargeFileBytes(uint64_t position, uint32_t count, bool writing);
  uint64_t FilePosition(int fd) const;
  void WriteStandard(int fd, const uint8_t* bytes, size_t count);
  void WriteHandle();
  void ReadHandle();
  void CreateNew();
  void OpenExisting();
  void Rename();
  int FreeHandle() const;
  bool OpenHandle(uint16_t handle) const {
    return handle >= kFirstFileHandle && handle < kHandleCount && hostFds_[handle] >= 0;
  }
  std::string NameAt(uint16_t segment, uint16_t offset) {
    return HostName(GuestString(Linear(segment, offset), '\0', 128));
  }
  void FindFirst();
  // To standard output, the cursor kept; gives how many times the screen
  // scrolled.
  uint32_t Show(const uint8_t* bytes, size_t count);
  // DOS's characters on the console, charged as the BIOS teletype's.
  void ShowThroughDos(const uint8_t* bytes, size_t count);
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
  Pit8253 pit0_{0}, pit2_{2};  // the BIOS tick's channel, the speaker's
  uint8_t systemControl_ = 0;  // port 0x61 as last written

  uint16_t psp_ = 0;
  uint16_t imageSegment_ = 0;
  uint32_t imageEnd_ = 0;  // linear
  uint32_t dta_ = 0;       // linear
  int hostFds_[kHandleCount];
  uint64_t redirectedBytes_[3] = {};  // written to standard output and error, where they are files

  uint64_t pendingNs_ = 0;  // instruction time not yet on the clock
  // The instructions in the block of code that starts at a linear address, as
  // the emulator has translated it (its size in bytes beside it), 0 while the
  // block is not known yet.
  struct BlockLength {
    uint16_t bytes = 0, instructions = 0;
  };
  std::vector<BlockLength> blocks_ = std::vector<BlockLength>(kAddressSpaceEnd);
  // The bytes of conventional memory that lie in a block the emulator has
  // translated (1), so that a store that changes one drops the translation.
  std::vector<uint8_t> code_ = std::vector<uint8_t>(kConventionalEnd);
  // The clock's time (in microseconds) at which the run loop must look at the
  // machine again: an event falls due, the BIOS tick count moves, Ctrl-Break
  // is to be pressed, the host's clock is to be caught up with.
  uint64_t attentionAt_ = 0;
  uint64_t hostSyncAt_ = 0;
  uint32_t biosTicks_ = 0;
  bool tickHeld_ = false;  // a tick fell due while the processor's flag was clear
  bool realTime_ = false;
  // The program's instructions so far, and the block of code it is in.
  uint64_t instructions_ = 0;
  uint32_t currentBlock_ = 0;
  // The port accesses since the block began.
  uint32_t accessesInBlock_ = 0;
  // The last read of a status port, to tell a program that only waits: where
  // it was made, what it found, the registers, the instructions and time so
  // far, and until when nothing in the machine could change.
  struct Poll {
    int reads = 0;  // 0: none
    uint16_t port = 0;
    uint8_t value = 0;
    uint32_t block = 0, access = 0;
    uint64_t instructions = 0, nanoseconds = 0, quietUntil = 0;
    uint32_t registers[15] = {};
  } poll_;
  bool watchingStores_ = false;  // since the last read of a status port
  // Since that read: the bytes the program's stores changed, with what each
  // held then, and whether more changed than the log holds (or code did).
  struct Stored {
    uint32_t at;
    uint8_t before;
  };
  static constexpr int kStoredLog = 64;
  Stored stored_[kStoredLog] = {};
  int storedCount_ = 0;
  bool memoryChanged_ = false;
  // Where the emulator stopped of its own accord: at the start of a block it
  // has not run yet (a linear address, and the block's size).
  bool stopRequested_ = false;
  uint32_t resumeAt_ = 0, resumeBytes_ = 0;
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

}  // namespace dosrun
