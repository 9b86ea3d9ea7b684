// Image names from any label, and numbered names over a directory that holds
// any names: the first line of the input is the label, each further line a name
// that exists already. The name from a label is one that DOS and Linux create
// as an ordinary file; the name that UniqueFileName gives is free, or the given
// one when no numbered name can be made.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "FakeServices.h"
#include "textutil/TextUtil.h"

namespace {

bool FitsAFileName(const ShortText& name) {
  static const std::string unsafe = " \"'*+,./:<>?\\|;=[]";
  if (name.Length() > 11) return false;
  if (!name.Empty() && name.At(1) == '-') return false;
  for (int i = 1; i <= name.Length(); ++i) {
    const uint8_t c = name.At(i);
    if (c < 0x20 || c >= 0x7F || unsafe.find(static_cast<char>(c)) != std::string::npos) {
      return false;
    }
  }
  return true;
}

ShortText Text(const std::string& text) {
  return ShortText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t firstEnd = input.find('\n');
  const std::string label = input.substr(0, firstEnd).substr(0, 255);
  fuzzing::MemoryDos dos;
  for (size_t at = firstEnd; at != std::string::npos && dos.entries.size() < 2000;) {
    const size_t end = input.find('\n', at + 1);
    const std::string name = input.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    if (!name.empty() && name.size() <= 255) dos.entries.insert(name);
    at = end;
  }
  Platform platform;
  platform.dos = &dos;
  BindPlatform(platform);

  const ShortText base = LabelToFileName(Text(label));
  if (!FitsAFileName(base)) fuzzing::Fault();
  if (LabelToFileName(Text(label)) != base) fuzzing::Fault();

  // The label's name as the run makes it, and the label taken as a typed name.
  for (const ShortText& name : {base + ".trd", Text(label)}) {
    const ShortText unique = UniqueFileName(name);
    if (unique == name) continue;
    if (dos.FindFirst(unique, 0x3F) == 0) fuzzing::Fault();  // a taken name
    const ShortText stem = PathPart(unique, PathName);
    if (stem.Length() != 8) fuzzing::Fault();
    if (PathPart(unique, PathExtension) != PathPart(name, PathExtension)) fuzzing::Fault();
  }
  return 0;
}
