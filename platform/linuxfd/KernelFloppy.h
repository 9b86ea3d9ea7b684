// The floppy driver of the running Linux kernel, through a device node.
#pragma once

#include "platform/linuxfd/FloppyTransport.h"

namespace linuxfd {

class KernelFloppy final : public FloppyTransport {
 public:
  KernelFloppy() = default;
  ~KernelFloppy() override;
  KernelFloppy(const KernelFloppy&) = delete;
  KernelFloppy& operator=(const KernelFloppy&) = delete;

  DeviceNode Examine(const char* path) override;
  int Open(const char* path) override;
  int RawCommand(floppy_raw_cmd& command) override;
  int Reset(bool always) override;

 private:
  int fd_ = -1;
};

}  // namespace linuxfd
