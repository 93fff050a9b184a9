/*
 * Drives the command line end to end on one container in a temporary folder. A split first makes
 * the slot list that both commands under test need. Patch and then restore run on a file system
 * that refuses to remove the journal, and recover follows each of them on the real one. The two
 * cases share the container and its journal path, so each depends on the state the one before it
 * left.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/SystemErrorText.h"
#include "common/Utf8.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/OutputText.h"
#include "support/RecordingConsole.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "trackcli/ExitStatus.h"
#include "trackcli/TrackCli.h"

// A patch or a restore that is written and flushed, but whose journal its
// folder would not let go: the summary names the container, the journal and
// the code, and sends the user to recover, which finds the write finished
// and removes the journal without undoing anything.

namespace {

namespace fs = std::filesystem;
using Call = FaultInjectingFileSystem::Call;

TEST(JournalLeftOver, PatchAndRestoreSendTheUserToRecoverWhichRemovesTheJournalOnly) {
  TempFolder work;
  const fs::path container = work.Path() / "BGMLink.g1l";
  const std::wstring path = WindowText(container);
  const std::wstring journal = path + L".journal";
  const Bytes original = ContainerOf(16, {9000, 5000, 7000}, 3);
  WriteBytes(container, original);
  // The restore case has to end with exactly these bytes in the container.
  WriteBytes(container.string() + ".bak", original);
  fs::create_directories(work.Path() / "tracks");
  RecordingConsole split;
  ASSERT_EQ(RunTrackCli({L"split", path, work.Text("tracks")}, PlatformFileSystem(), split),
            kExitSuccess)
      << ToUtf8(split.err);
  const std::wstring list = work.Text("tracks/bgmlist.txt");
  fs::create_directories(work.Path() / "mods");
  WriteBytes(work.Path() / "mods" / "2.kvs", Stream(4000, 'R'));
  // The order matters: restore has something to undo only because the patch case ran first and
  // recover left its bytes in place.
  const struct {
    const char* what;
    std::vector<std::wstring> arguments;
    std::wstring done;
  } cases[] = {
      {"patch", {L"patch", L"--slots", list, path, work.Text("mods")}, L"patch done"},
      {"restore", {L"restore", L"--slots", list, path}, L"restore done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FaultInjectingFileSystem faulty(PlatformFileSystem());
    // Only the removal of this one path fails, so the container and the journal are written as
    // usual.
    faulty.FailPath(Call::RemoveFile, L"BGMLink.g1l.journal", 13);
    RecordingConsole output;
    EXPECT_EQ(RunTrackCli(c.arguments, faulty, output), kExitFailure);
    const std::wstring code = L"(13: " + DescribeSystemError(13) + L")";
    // Standard error holds exactly two lines: the failed call with its code, then the summary with
    // the same code.
    EXPECT_EQ(SplitLines(output.err),
              (std::vector<std::wstring>{
                  L"DeleteFile Error! " + journal + L" " + code,
                  c.done + L": " + path + L" is written and flushed, but its journal " + journal +
                      L" could not be removed " + code + L". Run trackcli recover " + path +
                      L" once " + work.Text() +
                      L" lets this user remove it: recover finds it finished, undoes nothing "
                      L"and removes the journal"}));
    ASSERT_TRUE(fs::exists(journal));
    const Bytes written = ReadBytes(container);
    // Shows that the write took effect despite the failure exit: patch must have changed the
    // container, and restore must have brought the original back.
    EXPECT_EQ(written == original, c.done == L"restore done");
    // What the summary says recover does.
    RecordingConsole recovered;
    EXPECT_EQ(RunTrackCli({L"recover", path}, PlatformFileSystem(), recovered), kExitSuccess)
        << ToUtf8(recovered.err);
    EXPECT_EQ(recovered.out,
              L"the patch recorded in " + journal + L" had finished: " + path +
                  L" is fully patched, nothing was undone; the journal is removed\n");
    EXPECT_EQ(ReadBytes(container), written);
    // The restore case relies on this too, since a new journal cannot be created over one that is
    // still there.
    EXPECT_FALSE(fs::exists(journal));
  }
}

}  // namespace
