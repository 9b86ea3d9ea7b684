#include "tools/dosrun/DosRunner.h"

#include <errno.h>
#include <signal.h>
#include <unicorn/unicorn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/Startup.h"
#include "platform/emulated/Clock.h"
#include "platform/emulated/PortBus.h"
#include "tools/dosrun/Runner.h"

namespace dosrun {

namespace {

// Ctrl-C at the terminal is the PC's Ctrl-Break: the program gets it through its
// vector, and stops as it stops on DOS (motors off, files closed, its summary).
// A second Ctrl-C, for a program that does not stop, ends the runner as it
// ends any program.
volatile sig_atomic_t ctrlBreak = 0;  // 1: pressed, 2: passed to the program
struct sigaction endingBefore {};

void PassCtrlCAsCtrlBreak(int) {
  if (ctrlBreak == 0) {
    ctrlBreak = 1;
    return;
  }
  sigaction(SIGINT, &endingBefore, nullptr);
  raise(SIGINT);  // once this handler returns
}

}  // namespace

void CatchCtrlC() {
  sigaction(SIGINT, nullptr, &endingBefore);
  if (endingBefore.sa_handler == SIG_IGN) return;  // a background job keeps it ignored
  struct sigaction passing {};
  passing.sa_handler = PassCtrlCAsCtrlBreak;
  sigemptyset(&passing.sa_mask);
  passing.sa_flags = SA_RESTART;
  sigaction(SIGINT, &passing, nullptr);
}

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
  SetReg(UC_X86_REG_CS, Word(interrupts::BiosCtrlBreak * 4 + 2));
  SetReg(UC_X86_REG_IP, Word(interrupts::BiosCtrlBreak * 4));
  MirrorInterruptFlag();
}

void Runner::KeepStepWithHost() {
  const auto due = hostStart_ + std::chrono::microseconds(pc_.TheClock().Now());
  if (due > std::chrono::steady_clock::now()) std::this_thread::sleep_until(due);
}

int Runner::Run() {
  if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK) RefuseRun("no x86 processor emulator");
  // The memory is the emulator's to read and run, not to write: the program's
  // stores come to OnStore, which makes them. Unicorn 2.0 takes a slow path
  // for each store into memory it may write itself (it never marks a page as
  // written, so each store looks for translated code to drop), four times as
  // long as OnStore takes; and OnStore sees every store, as the waits and the
  // translated code need, without a hook on memory writes (with one, the
  // emulator takes its slow path for every load as well).
  if (uc_mem_map_ptr(uc_, 0, kConventionalEnd, UC_PROT_ALL, memory_) != UC_ERR_OK ||
      uc_mem_protect(uc_, 0, kConventionalEnd, UC_PROT_READ | UC_PROT_EXEC) != UC_ERR_OK)
    RefuseRun("cannot give the processor its memory");
  for (int& fd : hostFds_) fd = -1;
  for (int h = 0; h < 3; ++h) hostFds_[h] = h;

  psp_ = options_.pspSegment;
  const uint16_t envSegment = BuildEnvironment();
  SetUpMemory(envSegment);
  Load();

  uc_hook hook;
  uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(OnBlock), this, 1, 0);
  uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(OnInterrupt), this, 1, 0);
  uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void*>(OnStore), this, 1, 0);
  uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(OnIn), this, 1, 0, UC_X86_INS_IN);
  uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(OnOut), this, 1, 0, UC_X86_INS_OUT);
  if (!options_.stackReport.empty()) PaintStack();

  realTime_ = host::Setting("DISC_CLOCK") != nullptr &&
              std::strcmp(host::Setting("DISC_CLOCK"), "real") == 0;
  hostStart_ = std::chrono::steady_clock::now();
  PlanAttention();
  uint32_t begin = Linear(Reg(UC_X86_REG_CS), Reg(UC_X86_REG_IP));
  while (!stopped_) {
    MirrorInterruptFlag();
    stopRequested_ = false;
    const uc_err error = uc_emu_start(uc_, begin, kConventionalEnd + 0x10000, 0, 0);
    if (stopped_) break;
    if (error != UC_ERR_OK) {
      // The emulator knows only the block of code the fault lies in.
      GuestFailure(std::string("the program crashed near ") + Where(0) + ": " + uc_strerror(error));
      break;
    }
    if (!stopRequested_) {
      GuestFailure("the processor emulator stopped at " + Where(0) + " for no reason it gave");
      break;
    }
    // The emulator stopped before the block at resumeAt_; the program knows
    // that place as CS:IP. What an emulator leaves in EIP after a stop differs
    // between its versions (Unicorn 2.0 the linear address, 2.1 the offset):
    // the runner takes the place from the block, and only checks that EIP
    // names it one way or the other, so that an emulator that ran on past the
    // stop is not taken for one that did not.
    const uint16_t ip = static_cast<uint16_t>(resumeAt_ - (uint32_t{Reg(UC_X86_REG_CS)} << 4));
    uint32_t eip = 0;
    uc_reg_read(uc_, UC_X86_REG_EIP, &eip);
    if (eip != ip && eip != resumeAt_) {
      GuestFailure("the processor emulator ran on past a stop at " + Hex(resumeAt_, 5) + "h");
      break;
    }
    SetReg(UC_X86_REG_IP, ip);
    Resume();
    begin = Linear(Reg(UC_X86_REG_CS), Reg(UC_X86_REG_IP));
  }
  if (!options_.stackReport.empty()) WriteStackReport();
  uc_close(uc_);
  for (int h = kFirstFileHandle; h < kHandleCount; ++h)
    if (hostFds_[h] >= 0) close(hostFds_[h]);  // as DOS closes what a program leaves open
  return exitStatus_;
}

// Each block of code is charged its instructions' time as it starts: the
// clock, the PIT and the devices see the time of every instruction before it,
// to within the few instructions of one block. Nothing else is done per block
// unless something in the machine is due.
void Runner::OnBlock(uc_engine*, uint64_t address, uint32_t size, void* self) {
  static_cast<Runner*>(self)->Block(static_cast<uint32_t>(address), size);
}

void Runner::Block(uint32_t linear, uint32_t size) {
  const BlockLength known = linear < kAddressSpaceEnd ? blocks_[linear] : BlockLength{};
  if (known.instructions == 0 || known.bytes != size) {
    // A block not met before: its length is asked for outside the emulation.
    stopRequested_ = true;
    resumeAt_ = linear;
    resumeBytes_ = size;
    uc_emu_stop(uc_);
    return;
  }
  // An interrupt the devices hold back while the processor's flag was clear
  // is taken at the first block after the flag is set again (a port access
  // within cli ... sti leaves the devices seeing it clear).
  if (!interruptFlagMirrored_) MirrorInterruptFlag();
  if (tickHeld_) CountBiosTick();
  currentBlock_ = linear;
  accessesInBlock_ = 0;
  instructions_ += known.instructions;
  pendingNs_ += uint64_t{known.instructions} * options_.nsPerInstruction;
  if (pendingNs_ < 1000) return;
  emulated::Clock& clock = pc_.TheClock();
  const uint64_t to = clock.Now() + pendingNs_ / 1000;
  pendingNs_ %= 1000;
  if (to < attentionAt_) {
    clock.AdvanceTo(to);
    return;
  }
  // An event falls due: the devices see the interrupt flag as the processor
  // has it now.
  MirrorInterruptFlag();
  clock.AdvanceTo(to);
  if (!Attend()) {
    stopRequested_ = true;
    resumeAt_ = linear;
    resumeBytes_ = size;
    uc_emu_stop(uc_);
  }
}

// IRQ 0 comes as channel 0's output rises, its count of 65536 reloaded, and
// the BIOS's handler counts the tick at 0040:006C. A PC takes the interrupt
// at the end of the instruction it came in, or, while the processor's flag is
// clear, at the end of the instruction that sets it again; a program that
// reads the count and the channel's place in its tick (the DOS programs'
// stopwatch) relies on that. So the tick is counted as soon as a port access
// or a block of code finds it due, or held until the flag is set.
void Runner::CountBiosTick() {
  const uint32_t ticks = static_cast<uint32_t>(BiosTicksAt(Pit8253::ClocksAt(Nanoseconds())));
  if (ticks == biosTicks_) return;
  tickHeld_ = (Flags() & FLAG_IF) == 0;
  if (tickHeld_) return;
  biosTicks_ = ticks;
  SetWord(kBiosTimerTicks, static_cast<uint16_t>(ticks));
  SetWord(kBiosTimerTicks + 2, static_cast<uint16_t>(ticks >> 16));
}

// The earliest moment of the machine's time at which Attend has something to do.
void Runner::PlanAttention() {
  emulated::Clock& clock = pc_.TheClock();
  uint64_t at = std::min(clock.NextEventAt(), kEmulatedTimeLimitUs + 1);
  // The next BIOS tick.
  const uint64_t nextTickClocks =
      (BiosTicksAt(Pit8253::ClocksAt(Nanoseconds())) + 1) * 65536 + kTickEdgeClock;
  at = std::min(at, (nextTickClocks * 1000000 + Pit8253::kInputHz - 1) / Pit8253::kInputHz);
  if (options_.breakAfterMs >= 0 && !breakRaised_)
    at = std::min(at, static_cast<uint64_t>(options_.breakAfterMs) * 1000);
  if (realTime_) at = std::min(at, hostSyncAt_);
  attentionAt_ = std::max(at, clock.Now() + 1);
}

// What falls due at this moment of the machine's time; false when the
// emulation must stop for it (Ctrl-Break, the time limit).
bool Runner::Attend() {
  emulated::Clock& clock = pc_.TheClock();
  bool carryOn = true;
  CountBiosTick();
  if (realTime_ && clock.Now() >= hostSyncAt_) {
    KeepStepWithHost();
    hostSyncAt_ = clock.Now() + 1000;
  }
  if (clock.Now() > kEmulatedTimeLimitUs) carryOn = false;
  if (options_.breakAfterMs >= 0 && !breakRaised_ &&
      clock.Now() >= static_cast<uint64_t>(options_.breakAfterMs) * 1000 &&
      (Flags() & FLAG_IF) != 0)
    carryOn = false;
  if (ctrlBreak == 1 && (Flags() & FLAG_IF) != 0) carryOn = false;
  PlanAttention();
  return carryOn;
}

// Outside the emulation, before it goes on at CS:IP: learn the length of a new
// block, end a run that has gone on too long, press Ctrl-Break.
void Runner::Resume() {
  const uint32_t linear = resumeAt_;
  if (linear < kAddressSpaceEnd &&
      (blocks_[linear].instructions == 0 || blocks_[linear].bytes != resumeBytes_)) {
    uc_tb block{};
    if (uc_ctl_request_cache(uc_, linear, &block) != UC_ERR_OK || block.icount == 0)
      return GuestFailure("the processor emulator cannot translate the code at " + Where(0));
    blocks_[linear] = {static_cast<uint16_t>(resumeBytes_), block.icount};
    const uint32_t end = std::min(linear + resumeBytes_, kConventionalEnd);
    if (linear < end) std::fill(code_.begin() + linear, code_.begin() + end, 1);
  }
  if (pc_.TheClock().Now() > kEmulatedTimeLimitUs)
    return GuestFailure("the program has run for an hour of the machine's time without ending");
  if (options_.breakAfterMs >= 0 && !breakRaised_ &&
      pc_.TheClock().Now() >= static_cast<uint64_t>(options_.breakAfterMs) * 1000 &&
      (Flags() & FLAG_IF) != 0) {
    RaiseCtrlBreak();
    PlanAttention();
  }
  if (ctrlBreak == 1 && (Flags() & FLAG_IF) != 0) {
    ctrlBreak = 2;
    RaiseCtrlBreak();
    PlanAttention();
  }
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
  ++accessesInBlock_;
  MirrorInterruptFlag();
  emulated::Clock& clock = pc_.TheClock();
  uint8_t value = 0xFF;
  if (port >= 0x40 && port <= 0x43) {
    clock.Advance(emulated::PortBus::kIoCycleMicroseconds);
    const uint64_t clocks = Pit8253::ClocksAt(Nanoseconds());
    if (port == 0x40) value = pit0_.counter_r(clocks);
    if (port == 0x42) value = pit2_.counter_r(clocks);
  } else if (port == 0x61) {
    clock.Advance(emulated::PortBus::kIoCycleMicroseconds);
    value = SystemControlIn();
  } else {
    value = machine_.PortIn(port);
  }
  CountBiosTick();
  attentionAt_ = std::min(attentionAt_, clock.NextEventAt());
  FastForwardPoll(port, value);
  return value;
}

// Port 0x61: the speaker's gate (bit 0) and data (bit 1) as written, the
// parity and channel checks (bits 2, 3) as written, channel 2's output in
// bit 5. The refresh toggle (bit 4) and the error bits stay 0: memory refresh
// is not modelled and nothing fails.
uint8_t Runner::SystemControlIn() {
  const bool output = pit2_.OutputAt(Pit8253::ClocksAt(Nanoseconds()));
  return static_cast<uint8_t>((systemControl_ & 0x0F) | (output ? 0x20 : 0));
}

void Runner::PortOut(uint16_t port, uint8_t value) {
  ++accessesInBlock_;
  MirrorInterruptFlag();
  poll_.reads = 0;
  watchingStores_ = false;
  emulated::Clock& clock = pc_.TheClock();
  if ((port >= 0x40 && port <= 0x43) || port == 0x61) {
    clock.Advance(emulated::PortBus::kIoCycleMicroseconds);
    const uint64_t clocks = Pit8253::ClocksAt(Nanoseconds());
    if (port == 0x40) pit0_.counter_w(value, clocks);
    if (port == 0x42) pit2_.counter_w(value, clocks);
    if (port == 0x43) {
      pit0_.control_w(value, clocks);
      pit2_.control_w(value, clocks);
    }
    if (port == 0x61) {
      systemControl_ = value;
      pit2_.gate_w((value & 0x01) != 0, clocks);
    }
  } else {
    machine_.PortOut(port, value);
  }
  CountBiosTick();
  attentionAt_ = std::min(attentionAt_, clock.NextEventAt());
}

// A program that waits reads a status port over and over from the same
// loop. When a read finds what the one before it found, at the same place in
// the same block of code, with the same registers, with every byte of memory
// the program stored to in between holding again what it held at the read
// before (a call's return address, a saved register, put back as the turn
// comes round), and nothing in the machine having changed (no event fell
// due, the timer's output did not move), the turn of the loop
// between them has led from a state of the processor and memory back to the
// same state: each further turn would do exactly the same, taking the same
// time, until something in the machine can change: channel 2's output moves
// (port 0x61) or an event falls due (the controller's status ports, and
// everything else the run loop attends to). The clock is moved on by the
// whole turns that end before then, as if they had run.
void Runner::FastForwardPoll(uint16_t port, uint8_t value) {
  const bool watched = watchingStores_;
  watchingStores_ = false;
  const bool statusPort = port == 0x61 || port == 0x3F4 || port == 0x3F7;
  if (!options_.fastForward || !statusPort) {
    poll_.reads = 0;
    return;
  }
  static constexpr int kRegisters[15] = {
      UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
      UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_CS,  UC_X86_REG_DS,
      UC_X86_REG_ES,  UC_X86_REG_SS,  UC_X86_REG_FS,  UC_X86_REG_GS,  UC_X86_REG_EFLAGS};
  uint32_t registers[15] = {};
  void* pointers[15];
  for (int i = 0; i < 15; ++i) pointers[i] = &registers[i];
  uc_reg_read_batch(uc_, const_cast<int*>(kRegisters), pointers, 15);
  emulated::Clock& clock = pc_.TheClock();
  const uint64_t now = Nanoseconds();
  // The moment (in nanoseconds) from which the port's value or anything else
  // in the machine may change.
  uint64_t quietUntil = std::min(attentionAt_, clock.NextEventAt());
  quietUntil = quietUntil >= UINT64_MAX / 1000 ? UINT64_MAX : quietUntil * 1000;
  if (port == 0x61) {
    const uint64_t change = pit2_.OutputChangeAfter(Pit8253::ClocksAt(now));
    if (change != UINT64_MAX)
      quietUntil = std::min(quietUntil, change * 1000000000 / Pit8253::kInputHz);
  }
  const bool back = watched && MemoryAsAtLastPoll() && poll_.reads > 0 && poll_.port == port &&
                    poll_.value == value && poll_.block == currentBlock_ &&
                    poll_.access == accessesInBlock_ && instructions_ > poll_.instructions &&
                    now < poll_.quietUntil &&
                    std::memcmp(poll_.registers, registers, sizeof registers) == 0;
  if (back) {
    // Whole turns, two short of the change to stay clear of how the clock rounds.
    const uint64_t apart = now - poll_.nanoseconds;
    const uint64_t turns = quietUntil != UINT64_MAX && quietUntil > now + 3 * apart
                               ? (quietUntil - now) / apart - 2
                               : 0;
    if (turns > 0) {
      pendingNs_ += turns * apart;
      clock.AdvanceTo(clock.Now() + pendingNs_ / 1000);
      pendingNs_ %= 1000;
      instructions_ += turns * (instructions_ - poll_.instructions);
    }
  }
  // This read begins the next turn looked at.
  poll_.reads = 1;
  poll_.port = port;
  poll_.value = value;
  poll_.block = currentBlock_;
  poll_.access = accessesInBlock_;
  std::memcpy(poll_.registers, registers, sizeof registers);
  poll_.instructions = instructions_;
  poll_.nanoseconds = Nanoseconds();
  poll_.quietUntil = quietUntil;
  watchingStores_ = true;
  memoryChanged_ = false;
  storedCount_ = 0;
}

bool Runner::MemoryAsAtLastPoll() const {
  if (memoryChanged_) return false;
  for (int i = 0; i < storedCount_; ++i) {
    if (memory_[stored_[i].at] != stored_[i].before) return false;
  }
  return true;
}

// A store of the program, which the emulator leaves to the runner (the memory
// is read-only to it). A store that spans two pages comes once whole and then
// byte by byte again.
bool Runner::OnStore(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value,
                     void* self) {
  static_cast<Runner*>(self)->Store(static_cast<uint32_t>(address), size,
                                    static_cast<uint64_t>(value));
  return true;
}

void Runner::Store(uint32_t linear, int size, uint64_t value) {
  bool changed = false, code = false;
  for (int i = 0; i < size && linear + static_cast<uint32_t>(i) < kConventionalEnd; ++i) {
    const uint32_t at = linear + static_cast<uint32_t>(i);
    const uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
    if (memory_[at] == byte) continue;
    if (watchingStores_) Remember(at);
    memory_[at] = byte;
    changed = true;
    code = code || code_[at] != 0;
  }
  if (!changed) return;
  if (code) {
    memoryChanged_ = true;
    ForgetCode(linear, size);
  }
}

// What a byte held at the last read of a status port, before the first store
// since then that changed it.
void Runner::Remember(uint32_t at) {
  for (int i = 0; i < storedCount_; ++i) {
    if (stored_[i].at == at) return;
  }
  if (storedCount_ == kStoredLog) {
    memoryChanged_ = true;
    return;
  }
  stored_[storedCount_++] = {at, memory_[at]};
}

// The program has changed code the emulator has translated: the translation is
// dropped, and the blocks that may hold the changed bytes (a block is shorter
// than a page) are learned again when they next run. The block that made the
// store runs to its end as it was translated, as a processor runs on with the
// instructions it has fetched ahead.
void Runner::ForgetCode(uint32_t linear, int size) {
  const uint32_t end = std::min(linear + static_cast<uint32_t>(size), kConventionalEnd);
  uc_ctl_remove_cache(uc_, uint64_t{linear}, uint64_t{end});
  std::fill(code_.begin() + linear, code_.begin() + end, 0);
  constexpr uint32_t kPage = 4096;
  for (uint32_t start = linear > kPage ? linear - kPage : 0; start < end; ++start) {
    if (blocks_[start].instructions != 0 && start + blocks_[start].bytes > linear)
      blocks_[start] = BlockLength{};
  }
}

void Runner::Interrupt(uint8_t number) {
  if (stopped_) return;
  poll_.reads = 0;
  watchingStores_ = false;
  // A processor exception comes here too; only an int instruction is a call.
  const uint32_t at = Linear(Reg(UC_X86_REG_CS), static_cast<uint16_t>(Reg(UC_X86_REG_IP) - 2));
  if (Byte(at) != kIntOpcode || Byte(at + 1) != number) {
    GuestFailure("the program crashed at " + Where(0) + ": processor exception " +
                 std::to_string(number));
    return;
  }
  Charge(cost::kCall);
  switch (number) {
    case interrupts::DosFunctions:
      Dos();
      break;
    case interrupts::DosTerminate:
      Stop(0);
      break;
    case interrupts::BiosVideo:
      Video();
      break;
    case interrupts::BiosKeyboard:
      Keys();
      break;
    default:
      Unsupported(number);
  }
}

int RunDosProgram(const RunOptions& options) {
  host::SetProgramName("dosrun");
  static Runner runner(options);
  return runner.Run();
}

}  // namespace dosrun
