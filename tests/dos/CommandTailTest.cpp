// The command tail and the environment block as DOS lays them out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/DosText.h"

namespace {

std::string Text(const ShortText& text) { return std::string(text.CString(), text.Length()); }

TEST(CommandTail, SplitsAtEveryCharacterUpToSpace) {
  // Runs of separators, and those at either end, produce no empty parameters. The last case fills
  // a tail of 127 characters.
  const struct {
    std::string tail;
    std::vector<std::string> parameters;
  } cases[] = {
      {"", {}},
      {" ", {}},
      {" a: /d9", {"a:", "/d9"}},
      {"\t b:\x01my.trd \x1F/o ", {"b:", "my.trd", "/o"}},
      {"/h", {"/h"}},
      {std::string(" ") + std::string(126, 'x'), {std::string(126, 'x')}},
  };
  for (const auto& c : cases) {
    const auto* tail = reinterpret_cast<const uint8_t*>(c.tail.data());
    const auto length = static_cast<uint8_t>(c.tail.size());
    // Must hold before the loop, which asks for as many parameters as expected.
    ASSERT_EQ(ParameterCount(tail, length), c.parameters.size()) << c.tail;
    for (size_t i = 0; i < c.parameters.size(); ++i) {
      // Parameters are numbered from 1.
      EXPECT_EQ(Text(Parameter(tail, length, static_cast<uint8_t>(i + 1))), c.parameters[i]);
    }
    // Asking for one past the last gives an empty text, also when there are none at all.
    EXPECT_EQ(Text(Parameter(tail, length, static_cast<uint8_t>(c.parameters.size() + 1))), "");
  }
}

TEST(Environment, FindsExactlyTheNamedSetting) {
  // The length is given because the block contains zero bytes, at which a plain literal would end.
  const std::string block(
      "COMSPEC=C:\\COMMAND.COM\0DISC_MAPX=no\0DISC_MAP=a:\\disk.map\0"
      "DISC_EMPTY=\0\0\x01\0C:\\DISCMILL.EXE\0",
      80);
  // at() throws outside the string, so a read beyond the block fails the test.
  const auto byteAt = [&](uint16_t offset) { return static_cast<uint8_t>(block.at(offset)); };
  // DISC_MAPX stands before DISC_MAP, so a match on the beginning alone would return "no". Case
  // counts, and a missing setting looks the same as an empty one.
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"DISC_MAP", "a:\\disk.map"}, {"DISC_MAPX", "no"},      {"DISC", ""}, {"disc_map", ""},
      {"DISC_EMPTY", ""},           {"C:\\DISCMILL.EXE", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(EnvironmentSetting(byteAt, static_cast<uint16_t>(block.size()), c.name)),
              c.value)
        << c.name;
  }
  // A block that lost its end is read no further than its bound.
  const std::string endless(40, 'A');
  const auto endlessAt = [&](uint16_t offset) { return static_cast<uint8_t>(endless.at(offset)); };
  // The name matches the first bytes, but neither an equals sign nor a zero follows, so only the
  // bound of 40 can stop the search.
  EXPECT_EQ(Text(EnvironmentSetting(endlessAt, 40, "AAAA")), "");
}

}  // namespace
