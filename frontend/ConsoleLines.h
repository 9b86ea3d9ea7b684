// Whole lines on the console, as the front end prints most of what it says.
#pragma once

#include "base/Services.h"
#include "base/ShortText.h"

// The text, then a line end (CR LF).
inline void WriteLine(const ShortText& text) {
  TheConsole().WriteText(text);
  TheConsole().LineEnd();
}
// A line of a string literal: the text is made in one place, not at every call
// (the DOS programs' code segment is small).
[[gnu::noinline]] inline void WriteLine(const char* text) { WriteLine(ShortText(text)); }
// Text of a string literal, without a line end, made in one place too.
[[gnu::noinline]] inline void WriteText(const char* text) {
  TheConsole().WriteText(ShortText(text));
}
