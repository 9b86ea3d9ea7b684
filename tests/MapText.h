// A map beside an image read as GNU ddrescue reads its mapfile, for the tests,
// apart from the programs' own reader: comment lines ("#"), the status line
// (the current position, the current status, the pass), then the blocks, each
// a position, a size and a status, the first at 0 and each where the one
// before ends. Anything else makes it no whole map, and says why.
#pragma once

#include <stdint.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace map_text {

struct Block {
  uint32_t position;
  uint32_t size;
  char status;
};

struct Map {
  std::vector<std::string> comments;
  bool statusLine = false;
  uint32_t currentPosition = 0;
  char currentStatus = 0;
  int pass = 0;
  std::vector<Block> blocks;
  std::string fault;  // why it is no whole map; empty when it is one

  bool Whole() const { return fault.empty(); }
  // Whether every block is whole sectors of this size.
  bool InSectors(uint32_t sectorBytes) const {
    for (const Block& block : blocks) {
      if (block.position % sectorBytes != 0 || block.size % sectorBytes != 0) return false;
    }
    return true;
  }
  // One status character a sector, in image order.
  std::string Statuses(uint32_t sectorBytes) const {
    std::string statuses;
    for (const Block& block : blocks) statuses.append(block.size / sectorBytes, block.status);
    return statuses;
  }
  // How many sectors the blocks of a status hold.
  size_t Sectors(char status, uint32_t sectorBytes) const {
    size_t count = 0;
    for (const Block& block : blocks)
      count += block.status == status ? block.size / sectorBytes : 0;
    return count;
  }
};

namespace detail {

inline std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : line + " ") {
    if (c != ' ' && c != '\t' && c != '\r') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// A position or a size as ddrescue writes one: 0x and hexadecimal digits.
inline bool Hex(const std::string& word, uint32_t& value) {
  if (word.size() < 3 || word.size() > 10 || word.compare(0, 2, "0x") != 0) return false;
  char* end = nullptr;
  value = static_cast<uint32_t>(std::strtoul(word.c_str() + 2, &end, 16));
  return *end == '\0';
}

}  // namespace detail

inline Map ParseMap(const std::string& text) {
  Map map;
  if (text.empty() || text.back() != '\n') map.fault = "it does not end with a line end";
  uint32_t next = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    if (line[0] == '#') {
      map.comments.push_back(line);
      continue;
    }
    const std::vector<std::string> words = detail::Words(line);
    const bool three = words.size() == 3;
    if (!map.statusLine) {
      uint32_t position = 0;
      const bool pass = three && words[2][0] != '0' &&
                        words[2].find_first_not_of("0123456789") == std::string::npos;
      if (!pass || !detail::Hex(words[0], position) || words[1].size() != 1) {
        if (map.fault.empty()) map.fault = "its status line is not valid: " + line;
        return map;
      }
      map.statusLine = true;
      map.currentPosition = position;
      map.currentStatus = words[1][0];
      map.pass = std::atoi(words[2].c_str());
      continue;
    }
    Block block{};
    if (!three || words[2].size() != 1 || !detail::Hex(words[0], block.position) ||
        !detail::Hex(words[1], block.size)) {
      if (map.fault.empty()) map.fault = "a block line is not valid: " + line;
      return map;
    }
    block.status = words[2][0];
    if (block.position != next || block.size == 0) {
      if (map.fault.empty()) map.fault = "its blocks do not follow each other: " + line;
      return map;
    }
    next = block.position + block.size;
    map.blocks.push_back(block);
  }
  if (map.fault.empty() && !map.statusLine) map.fault = "it has no status line";
  return map;
}

inline Map ParseMap(const std::vector<uint8_t>& bytes) {
  return ParseMap(std::string(bytes.begin(), bytes.end()));
}

inline Map ReadMapFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return ParseMap(std::string(std::istreambuf_iterator<char>(file), {}));
}

}  // namespace map_text
