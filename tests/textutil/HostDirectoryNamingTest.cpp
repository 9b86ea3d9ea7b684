// The image naming against the host's own file system: what is on the disk
// decides, exactly as named.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Texts.h"
#include "platform/host/HostServices.h"
#include "textutil/TextUtil.h"

namespace {

class HostDirectoryNaming : public testing::Test {
 protected:
  HostDirectoryNaming() {
    std::string pattern = (std::filesystem::temp_directory_path() / "namingXXXXXX").string();
    folder = mkdtemp(pattern.data());
    Platform platform;
    platform.dos = &dos;
    BindPlatform(platform);
  }
  ~HostDirectoryNaming() override {
    BindPlatform(Platform{});
    std::filesystem::remove_all(folder);
  }

  std::string In(const std::string& name) const { return folder + "/" + name; }
  void Make(const std::string& name) const { std::ofstream(In(name)) << "taken"; }
  std::string Unique(const std::string& name) const {
    const ShortText unique = UniqueFileName(Text(In(name)));
    return std::string(unique.CString(), unique.Length());
  }

  std::string folder;
  const char* const commandLine[1] = {"discmill"};
  HostConsole console{STDOUT_FILENO};
  HostDos dos{1, commandLine, console};
};

TEST_F(HostDirectoryNaming, TakenNamesGiveTheNextNumberedNameInTheSameDirectory) {
  EXPECT_EQ(Unique("MYDISK.trd"), In("MYDISK.trd"));
  Make("MYDISK.trd");
  Make("MYDIS001.trd");
  EXPECT_EQ(Unique("MYDISK.trd"), In("MYDIS002.trd"));
}

TEST_F(HostDirectoryNaming, DirectoriesAndDanglingLinksCountAsTaken) {
  mkdir(In("game.trd").c_str(), 0755);
  ASSERT_EQ(symlink("gone", In("game0001.trd").c_str()), 0);
  EXPECT_EQ(Unique("game.trd"), In("game0002.trd"));
}

TEST_F(HostDirectoryNaming, WildcardsAreOrdinaryCharactersOfTheName) {
  Make("a1.trd");
  EXPECT_EQ(Unique("a*.trd"), In("a*.trd"));
  Make("a?.trd");
  EXPECT_EQ(Unique("a?.trd"), In("a?000001.trd"));
}

TEST_F(HostDirectoryNaming, ANameInAMissingDirectoryComesBackForTheCreateToFail) {
  EXPECT_EQ(Unique("missing/MYDISK.trd"), In("missing/MYDISK.trd"));
}

TEST_F(HostDirectoryNaming, CaseMattersOnThisFileSystem) {
  Make("mydisk.trd");
  EXPECT_EQ(Unique("MYDISK.trd"), In("MYDISK.trd"));
}

}  // namespace
