// The program into memory: its MZ image, relocated, at the load segment, with
// its program segment prefix and environment below it, and the interrupt
// vectors and BIOS data the runner keeps for it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/dosrun/Runner.h"

extern char** environ;

namespace dosrun {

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
  SetByte(Linear(kStubSegment, interrupts::BiosCtrlBreak * 4), kIretOpcode);

  // The BIOS data area: memory size, the video mode and its columns and rows
  // (less one).
  SetWord(0x413, 640);
  SetByte(0x449, 3);
  SetWord(0x44A, kScreenColumns);
  SetByte(0x484, static_cast<uint8_t>(options_.screenRows - 1));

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

}  // namespace dosrun
