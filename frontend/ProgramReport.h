// What a program says to the user apart from the screen: a line on the error
// channel under its own name.
#pragma once

#include "base/ShortText.h"
#include "profiles/DiskProfile.h"

// "discmill: TEXT", the name in small letters.
void ProgramReport(const DiskProfile& profile, const ShortText& text);
