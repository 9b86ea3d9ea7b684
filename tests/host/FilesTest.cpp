// The image file on the host: created exclusively, written whole or not at all,
// flushed on close; every failure stops the run with its DOS error code.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "HostTesting.h"
#include "platform/host/HostServices.h"

namespace {

using host_testing::Ending;
using host_testing::Pipe;
using host_testing::ReadFile;
using host_testing::RunInChild;
using host_testing::ScratchDirectory;
using host_testing::WriteFile;

const char* const commandLine[] = {"/usr/local/bin/discmill", "b:"};

ShortText Name(const std::string& path) { return ShortText(path.c_str()); }

std::string Bytes(const uint8_t* bytes, size_t count) {
  return std::string(reinterpret_cast<const char*>(bytes), count);
}

// Where the access rights of the files are not waived, as they are for root.
void BecomeAnOrdinaryUser() {
  if (geteuid() != 0) return;
  ASSERT_EQ(setgid(65534), 0);
  ASSERT_EQ(setuid(65534), 0);
}

class HostFiles : public testing::Test {
 protected:
  HostFiles() {
    WriteFile(directory / "image.trd", "older image");
    WriteFile(directory / "file", "");
    WriteFile(directory / "a*b", "");
    mkdir((directory / "disks").c_str(), 0755);
    symlink("nowhere", (directory / "link").c_str());
  }

  // The run of `steps` in a process of its own, with the console on standard output.
  Ending Run(const std::function<void(HostDos&, HostConsole&)>& steps) {
    return RunInChild([&] {
      HostConsole output(STDOUT_FILENO, false);
      HostDos childDos(2, commandLine, output);
      steps(childDos, output);
    });
  }

  ScratchDirectory directory;
  Pipe screen;
  HostConsole console{screen.Writer()};
  HostDos dos{2, commandLine, console};
};

TEST_F(HostFiles, TheImageHoldsEveryBlockInOrder) {
  uint8_t track[4096];
  for (size_t i = 0; i < sizeof track; ++i) track[i] = static_cast<uint8_t>(i * 7);
  const FileHandle file = dos.CreateFile(Name(directory / "new.trd"));
  dos.BlockWrite(file, track, 4096);
  dos.BlockWrite(file, track + 100, 256);
  dos.BlockWrite(file, track, 0);
  dos.CloseFile(file);

  EXPECT_EQ(ReadFile(directory / "new.trd"), Bytes(track, 4096) + Bytes(track + 100, 256));
  const mode_t umaskNow = umask(0);
  umask(umaskNow);
  struct stat entry {};
  ASSERT_EQ(stat((directory / "new.trd").c_str(), &entry), 0);
  EXPECT_EQ(entry.st_mode & 0777, 0666 & ~umaskNow);
}

TEST_F(HostFiles, AFailureStopsTheRunWithItsDosErrorCode) {
  const uint8_t sector[256] = {};
  const struct {
    const char* failure;
    std::function<void(HostDos&, const ScratchDirectory&)> steps;
    int code;
    std::string shown;
    std::string told;  // on standard error, after "discmill: "
  } cases[] = {
      {"an image of that name is there already",
       [](HostDos& d, const ScratchDirectory& s) { d.CreateFile(Name(s / "image.trd")); }, 80,
       "Runtime error 080 at CreateFile.\n",
       "cannot create " + (directory / "image.trd") + ": File exists"},
      {"a directory of that name is there already",
       [](HostDos& d, const ScratchDirectory& s) { d.CreateFile(Name(s / "disks")); }, 80,
       "Runtime error 080 at CreateFile.\n", "cannot create " + (directory / "disks")},
      {"the directory is missing",
       [](HostDos& d, const ScratchDirectory& s) { d.CreateFile(Name(s / "missing/x.trd")); }, 3,
       "Runtime error 003 at CreateFile.\n",
       "cannot create " + (directory / "missing/x.trd") + ": No such file or directory"},
      {"a file stands on the way",
       [](HostDos& d, const ScratchDirectory& s) { d.CreateFile(Name(s / "file/x.trd")); }, 3,
       "Runtime error 003 at CreateFile.\n",
       "cannot create " + (directory / "file/x.trd") + ": Not a directory"},
      {"writing to a file that is not open",
       [&](HostDos& d, const ScratchDirectory&) { d.BlockWrite(999, sector, 256); }, 6,
       "Runtime error 006 at BlockWrite.\n", "cannot write file handle 999: Bad file descriptor"},
      {"closing a file that is not open",
       [](HostDos& d, const ScratchDirectory&) { d.CloseFile(999); }, 6,
       "Runtime error 006 at CloseFile.\n", "cannot close file handle 999"},
  };
  for (const auto& c : cases) {
    const Ending ending = Run([&](HostDos& d, HostConsole&) { c.steps(d, directory); });
    EXPECT_TRUE(ending.Exited(c.code)) << c.failure << ": status " << ending.status;
    EXPECT_EQ(ending.output, c.shown) << c.failure;
    EXPECT_NE(ending.errors.find("discmill: " + c.told), std::string::npos)
        << c.failure << ": " << ending.errors;
  }
  EXPECT_EQ(ReadFile(directory / "image.trd"), "older image");
}

TEST_F(HostFiles, AFileOrDirectoryThatMayNotBeTouchedIsAccessDenied) {
  mkdir((directory / "locked").c_str(), 0555);
  mkdir((directory / "sealed").c_str(), 0700);
  const Ending ending = Run([&](HostDos& d, HostConsole&) {
    BecomeAnOrdinaryUser();
    if (d.FindFirst(Name(directory / "sealed/x.trd"), 0x3F) != 5) _exit(1);
    d.CreateFile(Name(directory / "locked/x.trd"));
  });
  EXPECT_TRUE(ending.Exited(5)) << ending.status;
  EXPECT_EQ(ending.output, "Runtime error 005 at CreateFile.\n");
  EXPECT_NE(ending.errors.find("Permission denied"), std::string::npos) << ending.errors;
}

// A file-size limit stands in for a disk that fills up in the middle of a track.
TEST_F(HostFiles, ADiskThatFillsUpIsAShortBlockWriteAndKeepsWhatWasWritten) {
  const struct { uint16_t first, second; } cases[] = {{600, 600}, {1000, 1}};
  for (const auto& c : cases) {
    const std::string path = directory / ("full" + std::to_string(c.first) + ".trd");
    const Ending ending = Run([&](HostDos& d, HostConsole& output) {
      const rlimit thousandBytes{1000, 1000};
      setrlimit(RLIMIT_FSIZE, &thousandBytes);
      static uint8_t track[4096];
      const FileHandle file = d.CreateFile(Name(path));
      d.BlockWrite(file, track, c.first);
      output.WriteText("Cyl 3 Head 1 Sector 16");
      output.CarriageReturn();
      d.BlockWrite(file, track, c.second);
    });
    EXPECT_TRUE(ending.Exited(101)) << ending.status;
    EXPECT_EQ(ending.output, "Cyl 3 Head 1 Sector 16\nRuntime error 101 at BlockWrite.\n");
    EXPECT_NE(ending.errors.find("discmill: cannot write " + path + ": File too large"),
              std::string::npos)
        << ending.errors;
    EXPECT_EQ(ReadFile(path).size(), 1000u);
  }
}

// The search is exact: * and ? are characters of a name here, not patterns.
TEST_F(HostFiles, FindFirstTellsWhetherAnEntryOfExactlyThatNameExists) {
  const struct {
    std::string path;
    uint8_t code;
  } cases[] = {
      {"image.trd", 0},
      {"disks", 0},
      {"disks/", 0},
      {"link", 0},
      {"a*b", 0},
      {"a*", 2},
      {"image.tr?", 2},
      {"*", 2},
      {"Image.trd", 2},
      {"missing.trd", 2},
      {"disks/missing.trd", 2},
      {"missing/x.trd", 3},
      {"image.trd/x", 3},
      {"link/x", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos.FindFirst(Name(directory / c.path), 0x3F), c.code) << c.path;
  }
  const std::string withNul = directory / std::string("image.trd\0x", 11);
  EXPECT_EQ(dos.FindFirst(
                ShortText(reinterpret_cast<const uint8_t*>(withNul.data()), withNul.size()), 0x3F),
            3);
}

}  // namespace

namespace {

TEST_F(HostFiles, AnImageMadeEarlierIsReadAndMendedInPlace) {
  WriteFile(directory / "old.trd", "0123456789");
  const FileHandle file = dos.OpenFile(Name(directory / "old.trd"), true);
  ASSERT_GE(file, 0);
  EXPECT_EQ(dos.FileSize(file), 10u);
  dos.SeekFile(file, 4);
  const uint8_t mended[] = {'a', 'b'};
  dos.BlockWrite(file, mended, 2);
  dos.CommitFile(file);
  EXPECT_EQ(dos.FileSize(file), 10u);
  dos.SeekFile(file, 2);
  uint8_t bytes[16] = {};
  EXPECT_EQ(dos.BlockRead(file, bytes, sizeof bytes), 8u);  // short only at the end
  EXPECT_EQ(Bytes(bytes, 8), "23ab6789");
  dos.CloseFile(file);
  EXPECT_EQ(ReadFile(directory / "old.trd"), "0123ab6789");
}

TEST_F(HostFiles, OnlyAnExistingRegularFileIsOpenedAgain) {
  mkfifo((directory / "fifo").c_str(), 0644);
  for (const char* name : {"missing.trd", "disks", "fifo", "link"}) {
    EXPECT_EQ(dos.OpenFile(Name(directory / name), false), -1) << name;
  }
  const FileHandle reading = dos.OpenFile(Name(directory / "image.trd"), false);
  ASSERT_GE(reading, 0);
  dos.CloseFile(reading);
}

TEST_F(HostFiles, ANewRecordReplacesTheOldOneWhole) {
  WriteFile(directory / "disk.map", "old map");
  WriteFile(directory / "disk.new", "new map");
  dos.ReplaceFile(Name(directory / "disk.new"), Name(directory / "disk.map"));
  EXPECT_EQ(ReadFile(directory / "disk.map"), "new map");
  EXPECT_EQ(dos.FindFirst(Name(directory / "disk.new"), 0), 2);
  EXPECT_TRUE(dos.DeleteFile(Name(directory / "disk.map")));
  EXPECT_FALSE(dos.DeleteFile(Name(directory / "disk.map")));
}

}  // namespace
