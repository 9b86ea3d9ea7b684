// The parameters: the program's arguments joined into one command tail and
// split again at every blank or control character, as DOS hands them out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostTesting.h"
#include "platform/host/HostServices.h"

namespace {

std::vector<std::string> Parameters(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "discloom");
  host_testing::Pipe screen;
  HostConsole console(screen.Writer());
  HostDos dos(static_cast<int>(arguments.size()), arguments.data(), console);
  std::vector<std::string> parameters;
  for (int i = 1; i <= dos.ParamCount(); ++i) {
    const ShortText p = dos.ParamStr(static_cast<uint8_t>(i));
    parameters.emplace_back(p.CString(), p.Length());
  }
  EXPECT_TRUE(dos.ParamStr(static_cast<uint8_t>(dos.ParamCount() + 1)).Empty());
  EXPECT_TRUE(dos.ParamStr(255).Empty() || dos.ParamCount() == 255);
  return parameters;
}

using Strings = std::vector<std::string>;

TEST(CommandTail, IsSplitAtEveryCharacterOfCode20OrBelow) {
  const struct {
    std::vector<const char*> arguments;
    Strings parameters;
  } cases[] = {
      {{}, {}},
      {{"b:", "MYDSK", "/m2"}, {"b:", "MYDSK", "/m2"}},
      {{"a:", "my disk.trd"}, {"a:", "my", "disk.trd"}},
      {{"  /d9\t/o\r\n"}, {"/d9", "/o"}},
      {{"", "a:", ""}, {"a:"}},
      {{"x\x01y\x1Fz"}, {"x", "y", "z"}},
      {{"caf\xC3\xA9.trd", "\xA0"}, {"caf\xC3\xA9.trd", "\xA0"}},  // bytes above 0x7F stay
      {{"a*b?.trd"}, {"a*b?.trd"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Parameters(c.arguments), c.parameters);
}

TEST(CommandTail, KeepsTheFirst255CharactersOfALongParameter) {
  const std::string name(300, 'n');
  EXPECT_EQ(Parameters({"a:", name.c_str()}), (Strings{"a:", name.substr(0, 255)}));
}

TEST(CommandTail, ParameterZeroIsTheProgram) {
  const char* const arguments[] = {"/usr/bin/discmill", "a:"};
  host_testing::Pipe screen;
  HostConsole console(screen.Writer());
  HostDos dos(2, arguments, console);
  EXPECT_EQ(dos.ParamStr(0), ShortText("/usr/bin/discmill"));
}

}  // namespace
