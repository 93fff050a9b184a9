// Files another program changes between the command's check and its
// journal: a slot file removed, a backup renamed over, a container reached
// through a link of the same name in another folder. Each is done by the
// file layer right before the call that opens or writes the file again.

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "common/Utf8.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/RecordingConsole.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "trackcli/ExitStatus.h"
#include "trackcli/TrackCli.h"

namespace {

namespace fs = std::filesystem;
using Call = FaultInjectingFileSystem::Call;

constexpr SystemErrorCode kInjectedCode = 5;

bool Says(const std::wstring& text, const fs::path& path) {
  return text.find(WindowText(path)) != std::wstring::npos;
}

class ChangedBetweenStepsTest : public ::testing::Test {
 protected:
  ChangedBetweenStepsTest() {
    fs::create_directories(work.Path() / "mods");
    WriteBytes(Container(), SmallContainer());
    WriteBytes(work.Path() / "list.txt", AsciiBytes(kSmallList));
    WriteBytes(work.Path() / "mods" / "1.kvs", Stream(80, 'x'));
    WriteBytes(work.Path() / "mods" / "2.kvs", Stream(150, 'y'));
    WriteBytes(work.Path() / "mods" / "3.kvs", Stream(250, 'z'));
  }

  fs::path Container() const { return work.Path() / "c.g1l"; }

  int Run(const std::vector<std::wstring>& arguments, FileSystem& fileSystem) {
    console = RecordingConsole();
    return RunTrackCli(arguments, fileSystem, console);
  }

  std::vector<std::wstring> Patch(const fs::path& container) const {
    return {L"patch", L"--slots", work.Text("list.txt"), WindowText(container), work.Text("mods")};
  }

  TempFolder work;
  RecordingConsole console;
};

// The journal's pass opens each slot file again; one that is gone by then
// stops the patch before the container changes, wherever it is in a batch.
TEST_F(ChangedBetweenStepsTest, ASlotFileGoneBeforeTheJournalReadsItStopsThePatchUnchanged) {
  for (const char* name : {"1.kvs", "2.kvs", "3.kvs"}) {
    SCOPED_TRACE(name);
    const fs::path slotFile = work.Path() / "mods" / name;
    const Bytes slotBytes = ReadBytes(slotFile);
    FaultInjectingFileSystem files(PlatformFileSystem());
    // The first open is the check's, the second the journal's.
    files.BeforeCall(Call::OpenExisting, FromUtf8(name), 2, [&] { fs::remove(slotFile); });
    EXPECT_EQ(Run(Patch(Container()), files), kExitFailure) << ToUtf8(console.out);
    EXPECT_TRUE(Says(console.err, slotFile)) << ToUtf8(console.err);
    EXPECT_TRUE(ReadBytes(Container()) == SmallContainer());
    EXPECT_FALSE(fs::exists(work.Path() / "c.g1l.journal"));
    EXPECT_TRUE(files.Outstanding().empty());
    WriteBytes(slotFile, slotBytes);
  }
}

// The backup restore compared is the one the journal and the copy read: a
// file renamed over it meanwhile is another file, even of the same size.
TEST_F(ChangedBetweenStepsTest, ABackupReplacedAfterItsComparisonStopsTheRestoreUnchanged) {
  const fs::path backup = work.Path() / "c.g1l.bak";
  const fs::path other = work.Path() / "other.bak";
  WriteBytes(backup, SmallContainer());
  Bytes otherBytes = SmallContainer();
  std::fill(otherBytes.begin() + 0x78 + 4, otherBytes.begin() + 0x140, std::byte{'o'});
  WriteBytes(other, otherBytes);
  Bytes changed = SmallContainer();
  std::fill(changed.begin() + 0x78 + 4, changed.begin() + 0x140, std::byte{'y'});
  WriteBytes(Container(), changed);

  FaultInjectingFileSystem files(PlatformFileSystem());
  // The first open is the comparison's, the second the journal's.
  files.BeforeCall(Call::OpenExisting, L"c.g1l.bak", 2, [&] { fs::rename(other, backup); });
  EXPECT_EQ(Run({L"restore", L"--slots", work.Text("list.txt"), WindowText(Container())}, files),
            kExitFailure)
      << ToUtf8(console.out) << ToUtf8(console.err);
  EXPECT_TRUE(ReadBytes(Container()) == changed);
  EXPECT_FALSE(fs::exists(work.Path() / "c.g1l.journal"));
  EXPECT_TRUE(files.Outstanding().empty());

  // Undisturbed, the same restore puts slot 2 back.
  WriteBytes(backup, SmallContainer());
  EXPECT_EQ(Run({L"restore", L"--slots", work.Text("list.txt"), WindowText(Container())},
                PlatformFileSystem()),
            kExitSuccess)
      << ToUtf8(console.err);
  EXPECT_TRUE(ReadBytes(Container()) == SmallContainer());
}

// A link of the container's own name in another folder: the journal goes
// beside the file, where recover through the file's own name finds it.
TEST_F(ChangedBetweenStepsTest, AJournalThroughALinkOfTheSameNameElsewhereLiesBesideTheFile) {
  fs::create_directories(work.Path() / "real");
  fs::create_directories(work.Path() / "link");
  const fs::path file = work.Path() / "real" / "c.g1l";
  const fs::path link = work.Path() / "link" / "c.g1l";
  fs::rename(Container(), file);
  std::error_code error;
  fs::create_symlink(file, link, error);
  if (error) {
    GTEST_SKIP() << "no symbolic links here: " << error.message();
  }
  FaultInjectingFileSystem files(PlatformFileSystem());
  // The copy's first write fails: the journal stays for recover.
  files.FailPath(Call::WriteAt, L"link/c.g1l", kInjectedCode);
  EXPECT_EQ(Run(Patch(link), files), kExitFailure) << ToUtf8(console.err);
  EXPECT_TRUE(fs::exists(work.Path() / "real" / "c.g1l.journal"));
  EXPECT_FALSE(fs::exists(work.Path() / "link" / "c.g1l.journal"));

  EXPECT_EQ(Run({L"recover", WindowText(file)}, PlatformFileSystem()), kExitSuccess)
      << ToUtf8(console.err);
  EXPECT_TRUE(ReadBytes(file) == SmallContainer());
  EXPECT_FALSE(fs::exists(work.Path() / "real" / "c.g1l.journal"));
  EXPECT_FALSE(fs::exists(work.Path() / "link" / "c.g1l.journal"));
}

}  // namespace
