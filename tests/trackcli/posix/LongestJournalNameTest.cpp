/*
 * Runs the built program's patch on a container named so that adding ".journal" gives a name of
 * exactly the limit, then checks the container's bytes and that no journal stays behind.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../RunProgram.h"
#include "common/Utf8.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"

// A container whose journal's name is exactly as long as its file system
// allows is patched as any other.

namespace {

namespace fs = std::filesystem;

TEST(LongestJournalName, AJournalNameOfExactlyTheLimitIsMadeAndRemoved) {
  TempFolder work;
  const long limit = pathconf(work.Path().c_str(), _PC_NAME_MAX);
  // pathconf gives -1 for no limit as well as for an error, and the cast below would turn that
  // into a huge length.
  if (limit <= 0 || limit > 4096) {
    GTEST_SKIP() << "no limit on a name here";
  }
  const std::string journalSuffix = ".g1l.journal";
  // With a limit of 255, 243 letters and ".g1l" make 247 bytes, and ".journal" brings that to 255.
  const fs::path container =
      work.Path() /
      (std::string(static_cast<std::size_t>(limit) - journalSuffix.size(), 'L') + ".g1l");
  ASSERT_EQ(container.filename().string().size() + 8, static_cast<std::size_t>(limit));
  fs::create_directories(work.Path() / "mods");
  WriteBytes(container, SmallContainer());
  WriteBytes(work.Path() / "list.txt", AsciiBytes(kSmallList));
  const Bytes slot = Stream(150, 'y');
  WriteBytes(work.Path() / "mods" / "2.kvs", slot);

  const ProgramRun run = RunTrackCliProgram(
      {L"patch", L"--slots", work.Text("list.txt"), WindowText(container), work.Text("mods")},
      work.Path());
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  // Only the 150 bytes from 0x78 may differ, so a write outside them fails too.
  Bytes patched = SmallContainer();
  std::copy(slot.begin(), slot.end(), patched.begin() + 0x78);
  EXPECT_TRUE(ReadBytes(container) == patched);
  EXPECT_FALSE(fs::exists(container.string() + ".journal"));
}

}  // namespace
