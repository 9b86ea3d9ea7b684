#include "platform/emulated/flux/ImageSource.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace emulated::flux {

bool BytesSource::Read(uint64_t offset, size_t length, uint8_t* into) const {
  if (!Holds(offset, length)) return false;
  if (length != 0) memcpy(into, bytes_ + offset, length);
  return true;
}

bool FileSource::Read(uint64_t offset, size_t length, uint8_t* into) const {
  if (!Holds(offset, length)) return false;
  size_t done = 0;
  while (done < length) {
    const ssize_t got = pread(fd_, into + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      failure_ = got < 0 ? strerror(errno) : "the file was cut short while it was read";
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace emulated::flux
