// What the compiler expects of a run-time library, for a program that links none.
#include <stddef.h>
#include <stdint.h>

#include "platform/Startup.h"

extern "C" {

// A pure virtual function called through a half-built object: a fault in the
// program. It ends at once (exit status 255, the vectors put back) instead of
// jumping to offset 0.
void __cxa_pure_virtual() { ExitProgram(255); }

// The compiler may turn copies and clears of structures into calls of these.
void* memcpy(void* destination, const void* source, size_t count) {
  uint8_t* to = static_cast<uint8_t*>(destination);
  const uint8_t* from = static_cast<const uint8_t*>(source);
  while (count-- > 0) *to++ = *from++;
  return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
  uint8_t* to = static_cast<uint8_t*>(destination);
  const uint8_t* from = static_cast<const uint8_t*>(source);
  if (to < from) {
    while (count-- > 0) *to++ = *from++;
  } else {
    while (count-- > 0) to[count] = from[count];
  }
  return destination;
}

void* memset(void* destination, int value, size_t count) {
  uint8_t* to = static_cast<uint8_t*>(destination);
  while (count-- > 0) *to++ = static_cast<uint8_t>(value);
  return destination;
}

int memcmp(const void* first, const void* second, size_t count) {
  const uint8_t* a = static_cast<const uint8_t*>(first);
  const uint8_t* b = static_cast<const uint8_t*>(second);
  for (; count > 0; --count, ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
  }
  return 0;
}

}  // extern "C"
