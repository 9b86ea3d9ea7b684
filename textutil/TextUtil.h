// Operations on short texts, and the making of a safe, not yet existing image file
// name from a disk label. Pure functions, apart from the directory searches of
// FindFileError and UniqueFileName.
#pragma once

#include <stdint.h>

#include "platform/Services.h"
#include "textutil/ShortText.h"

// Text operations.
ShortText LowerText(const ShortText& text);  // folds A..Z only
ShortText SubRange(const ShortText& text, int16_t first, int16_t last);
ShortText TrimSpaces(const ShortText& text);
ShortText IntToText(int32_t value);
int32_t TextToInt(const ShortText& text);  // 0 for anything that is no whole number
ShortText ByteToHex(const ShortText& decimalText);

// Image file naming.
ShortText LabelToFileName(const ShortText& label);
// Whether a name holds * or ?: no DOS file name can, and DOS's search for an
// entry takes them as a pattern that matches other names.
bool HoldsWildcard(const ShortText& name);
uint8_t FindFileError(const ShortText& path);
enum : uint8_t { PathDirectory = 1, PathName = 2, PathExtension = 3 };
ShortText PathPart(const ShortText& path, uint8_t part);
ShortText UniqueFileName(const ShortText& name);

// Creates a file under a name the program chose itself. When another program
// creates that name first, the file gets the next free numbered name instead,
// and `name` says which.
FileHandle CreateChosenFile(ShortText& name);
