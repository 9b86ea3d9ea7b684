// What the compiler expects of a run-time library, for a program that links none.
#include <stddef.h>
#include <stdint.h>

#include "platform/Startup.h"

extern "C" {

// A pure virtual function called through a half-built object: a fault in the
// program. It ends at once (exit status 255, the vectors put back) instead of
// jumping to offset 0.
void __cxa_pure_virtual() { ExitProgram(255); }

// The compiler turns copies and clears of structures into calls of these, and
// the core's copies and fills of sectors and track sides (textutil/Bytes.h) are
// calls of them: the processor's string instructions, four bytes a turn and
// the rest one at a time, where a loop of moves would take several
// instructions a byte. ES is DS in the whole program, as they need.
void* memcpy(void* destination, const void* source, size_t count) {
  void* to = destination;
  const void* from = source;
  size_t words = count / 4;
  size_t rest = count % 4;
  asm volatile("rep movsl" : "+D"(to), "+S"(from), "+c"(words) : : "memory");
  asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(rest) : : "memory");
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
  void* to = destination;
  const uint32_t four = 0x01010101u * static_cast<uint8_t>(value);
  size_t words = count / 4;
  size_t rest = count % 4;
  asm volatile("rep stosl" : "+D"(to), "+c"(words) : "a"(four) : "memory");
  asm volatile("rep stosb" : "+D"(to), "+c"(rest) : "a"(four) : "memory");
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
