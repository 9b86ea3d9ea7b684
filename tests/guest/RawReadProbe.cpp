// A raw READ DATA of one 256-byte sector through the Linux floppy driver, for
// the guest test: it shows that the rebuilt module, the guest and the disk as
// QEMU presents it work before any program is asked to image it.
//   raw_read_probe DEVICE C H R
// prints "ST0 ST1 ST2 C H R N left=BYTES data=HEX" or "errno N" (hexadecimal
// result bytes; "left" is what did not arrive).
#include <errno.h>
#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fdreg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Raw(int device, floppy_raw_cmd& command) {
  if (ioctl(device, FDRAWCMD, &command) == 0) return true;
  std::printf("errno %d\n", errno);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: raw_read_probe DEVICE C H R\n");
    return 2;
  }
  const int c = std::atoi(argv[2]), h = std::atoi(argv[3]), r = std::atoi(argv[4]);
  const int device = open(argv[1], O_RDWR | O_NDELAY);
  if (device < 0) {
    std::printf("errno %d\n", errno);
    return 1;
  }

  floppy_raw_cmd recalibrate{};
  recalibrate.cmd[0] = FD_RECALIBRATE;
  recalibrate.cmd[1] = 0;
  recalibrate.cmd_count = 2;
  recalibrate.flags = FD_RAW_INTR;
  if (!Raw(device, recalibrate)) return 1;

  unsigned char data[256];
  floppy_raw_cmd read{};
  const unsigned char bytes[] = {0x46,  // READ DATA, MFM, one side
                                 static_cast<unsigned char>(h << 2),
                                 static_cast<unsigned char>(c),
                                 static_cast<unsigned char>(h),
                                 static_cast<unsigned char>(r),
                                 1,
                                 static_cast<unsigned char>(r),
                                 0x0E,
                                 0xFF};
  std::memcpy(read.cmd, bytes, sizeof bytes);
  read.cmd_count = sizeof bytes;
  read.flags = FD_RAW_READ | FD_RAW_INTR;
  read.rate = 0;  // 500 kb/s: QEMU's 1.44 MB geometry
  read.data = data;
  read.length = sizeof data;
  if (!Raw(device, read)) return 1;
  for (int i = 0; i < read.reply_count; ++i) std::printf("%02X ", read.reply[i]);
  std::printf("left=%ld data=", read.length);
  for (unsigned char b : data) std::printf("%02X", b);
  std::printf("\n");
  close(device);
  return 0;
}
