// Runs a fuzz target over files, outside the fuzzer: the seeds and every case
// that once made a target fail are replayed by the ordinary test run.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool Replay(const std::string& path, int& count) {
  struct stat entry {};
  if (stat(path.c_str(), &entry) != 0) {
    fprintf(stderr, "%s: no such file or directory\n", path.c_str());
    return false;
  }
  if (S_ISDIR(entry.st_mode)) {
    DIR* directory = opendir(path.c_str());
    if (directory == nullptr) return false;
    bool good = true;
    while (const dirent* item = readdir(directory)) {
      const std::string name = item->d_name;
      if (name == "." || name == "..") continue;
      good = Replay(path + "/" + name, count) && good;
    }
    closedir(directory);
    return good;
  }
  std::vector<uint8_t> bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  uint8_t block[65536];
  size_t got;
  while ((got = fread(block, 1, sizeof block, file)) > 0)
    bytes.insert(bytes.end(), block, block + got);
  fclose(file);
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  ++count;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  bool good = true;
  for (int i = 1; i < argc; ++i) good = Replay(argv[i], count) && good;
  printf("%d cases replayed\n", count);
  return good && count > 0 ? 0 : 1;
}
