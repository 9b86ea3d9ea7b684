// Finishes a program's manual page: the synopsis and the options come from the
// table the program's own command line is read by, so that the page cannot
// tell of another command line than the program takes.
//
//   manual_page discmill|discloom PAGE.in PAGE
//
// Every other line of PAGE.in is copied as it is.
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/linux/LinuxCommandLine.h"
#include "profiles/DiskProfile.h"

namespace {

std::FILE* page = nullptr;

void PutLine(const ShortText& line) {
  std::fwrite(line.CString(), 1, line.Length(), page);
  std::fputc('\n', page);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 ||
      (std::strcmp(argv[1], "discmill") != 0 && std::strcmp(argv[1], "discloom") != 0)) {
    std::fprintf(stderr, "usage: manual_page discmill|discloom PAGE.in PAGE\n");
    return 2;
  }
  const DiskProfile& profile = std::strcmp(argv[1], "discmill") == 0 ? TrDosProfile : IsDosProfile;
  std::FILE* in = std::fopen(argv[2], "r");
  page = std::fopen(argv[3], "w");
  if (in == nullptr || page == nullptr) {
    std::perror("manual_page");
    return 1;
  }
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, in) != nullptr) {
    const std::string line = buffer;
    if (line == ".\\\" The synopsis, from the option table\n") {
      ManualSynopsis(profile, PutLine);
    } else if (line == ".\\\" The options, from the option table\n") {
      ManualOptions(profile, PutLine);
    } else {
      std::fputs(buffer, page);
    }
  }
  const bool written = std::ferror(in) == 0 && std::fclose(page) == 0;
  std::fclose(in);
  if (!written) {
    std::perror("manual_page");
    return 1;
  }
  return 0;
}
