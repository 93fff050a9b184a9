#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "../RunProgram.h"
#include "common/Utf8.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "support/posix/SmallDisk.h"

// A file is its device and its inode: standard output on a file of another
// disk that has the container's inode number is not the container. Two
// fresh tmpfs number their first files alike.

namespace {

namespace fs = std::filesystem;

ino_t InodeOf(const fs::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(SameInodeOtherDisk, StandardOutputOnAnotherDisksFileOfTheSameInodeIsTaken) {
  TempFolder work;
  TempFolder scratch;
  const SmallDisk first(work.Path() / "first", 1 << 20);
  const SmallDisk second(work.Path() / "second", 1 << 20);
  if (!first.Mounted() || !second.Mounted()) {
    GTEST_SKIP() << (first.Mounted() ? second.WhyNot() : first.WhyNot());
  }
  const fs::path container = first.Path() / "c.g1l";
  const fs::path out = second.Path() / "out.txt";
  WriteBytes(container, SmallContainer());
  WriteBytes(out, {});
  ASSERT_EQ(InodeOf(container), InodeOf(out)) << "the disks did not number their files alike";

  const ProgramRun run =
      RunTrackCliWithStreamOn(StreamsOnFile::Output, out, StreamOpening::Append,
                              {L"recover", WindowText(container)}, scratch.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(ReadText(out).find("nothing to recover"), std::string::npos) << ReadText(out);
  EXPECT_EQ(ReadBytes(container), SmallContainer());
}

}  // namespace
