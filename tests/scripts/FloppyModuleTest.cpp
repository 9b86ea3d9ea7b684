// scripts/floppy-module refuses what it cannot do, clearly and before it
// installs or builds anything. Its building and loading are exercised in the
// Linux guest test, against a real kernel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct Refusal {
  const char* arguments;
  int status;
  const char* message;
};

class FloppyModule : public testing::TestWithParam<Refusal> {};

TEST_P(FloppyModule, RefusesWithAMessageAndMakesNothing) {
  char folder[] = "/tmp/floppy-module-test-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string out = std::string(folder) + "/module";
  const std::string command = std::string(FLOPPY_MODULE) + " " + GetParam().arguments + " --out " +
                              out + " 2>&1 </dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) said.append(buffer, n);
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), GetParam().status) << said;
  EXPECT_THAT(said, testing::HasSubstr(GetParam().message));
  EXPECT_FALSE(std::filesystem::exists(out));
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, FloppyModule,
    testing::Values(
        // No such kernel in the package lists (or not a Debian or Ubuntu system).
        Refusal{"build --kernel 0.0.0-0-none", 1, "the kernel's sources can't be had"},
        Refusal{"build --kernel ../../etc", 1, "'../../etc' is not a kernel release"},
        Refusal{"load --kernel 0.0.0-0-none", 1, "only a module for the running kernel"},
        Refusal{"rebuild", 2, "usage: floppy-module build [--kernel ABI] [--out DIR]"}));

}  // namespace
