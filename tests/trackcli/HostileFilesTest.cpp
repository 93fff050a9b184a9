/*
 * Runs the built trackcli on inputs it has to refuse, skip or carry through, and judges each run
 * by its exit code, its printed lines and what is left on disk. Tests that need a real container
 * copy the reference into a temporary folder, put slot files in another and call Run.
 * DifferenceFromReference then compares the container with the reference plus the streams expected
 * in it, an empty text meaning that they agree. The last test also writes a journal itself, to
 * stage a patch that was killed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "JournalBytes.h"
#include "RunProgram.h"
#include "common/MappedContainer.h"
#include "common/Utf8.h"
#include "support/OutputText.h"
#include "support/PlatformTestSupport.h"
#include "support/ReferenceContainer.h"
#include "support/ReferenceContainerSuite.h"
#include "support/SlotFiles.h"
#include "support/TempFolder.h"
#include "trackcli/Journal.h"
#include "trackcli/TextFormat.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"

// The built program, on both systems, given folders where files belong, a
// container nobody may write and names in Chinese.

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::wstring>;

// GoogleTest builds a new fixture object for each test, so both folders are new each time and a
// container patched in one test is not seen by the next.
class TrackCliHostileFiles : public ReferenceContainerSuite {
 protected:
  // A container of this test's own, in a folder of its own.
  fs::path OwnContainer(const fs::path& relative = "box/BGMLink.g1l") {
    return CopyOfReference(work.Path() / relative);
  }

  void PutStream(const fs::path& folder, std::uint32_t slot, const Bytes& bytes) {
    WriteSlotFile(folder, slot, bytes);
  }

  ProgramRun Run(const std::vector<std::wstring>& arguments) {
    // The runner is given a folder apart from work, so whatever it may leave there is not among
    // the files the tests count or compare.
    return RunTrackCliProgram(arguments, scratch.Path());
  }

  TempFolder work;
  TempFolder scratch;
};

TEST_F(TrackCliHostileFiles, AFolderNamedAsASlotFileIsNotImportedAndTheOthersAre) {
  const fs::path container = OwnContainer();
  const fs::path mods = work.Path() / "mods";
  // Slots 4 and 6 stand on either side of the folder that takes slot 5's name, so both must come
  // through to show that one bad entry does not stop the import.
  const Bytes four = ReplacementStream(1000, 4);
  const Bytes six = ReplacementStream(SlotSize(6), 6);
  PutStream(mods, 4, four);
  PutStream(mods, 6, six);
  fs::create_directories(mods / "5.kvs");
  const std::wstring slot5 = WindowText(mods / "5.kvs");

  const ProgramRun run = Run({L"patch", WindowText(container), WindowText(mods)});
  EXPECT_EQ(run.exitCode, 1);
  const Lines err = SplitUtf8Lines(run.err);
  ASSERT_EQ(err.size(), 2u) << run.err;
  // Windows gives a system code for the folder; POSIX only our own finding.
  EXPECT_TRUE(StartsWith(err[0], L"slot 5: FileOpen Error! " + slot5)) << run.err;
  EXPECT_TRUE(EndsWith(err[0], L"); not imported")) << run.err;
  EXPECT_EQ(err[1], L"patch incomplete: 2 slots replaced in " + WindowText(container) +
                        L", 1 slot file not imported");
  // Slot 5 is not in the list, so it must still hold the reference's bytes.
  EXPECT_EQ(DifferenceFromReference(container, {AtSlot(4, four), AtSlot(6, six)}), "");
  // A journal left here would make the next patch refuse the container as cut off.
  EXPECT_FALSE(fs::exists(container.string() + ".journal"));
  EXPECT_TRUE(fs::is_directory(mods / "5.kvs"));
}

TEST_F(TrackCliHostileFiles, AFolderAsTheContainerIsRefusedByEveryCommandThatOpensIt) {
  const fs::path folder = work.Path() / "BGMLink.g1l";
  fs::create_directories(folder);
  const fs::path mods = work.Path() / "mods";
  PutStream(mods, 4, ReplacementStream(1000, 4));
  const std::wstring name = WindowText(folder);
  const struct {
    std::vector<std::wstring> arguments;
    std::wstring last;
  } cases[] = {
      {{L"patch", name, WindowText(mods)}, L"patch failed: " + name + L" is unchanged"},
      {{L"patch", L"--dry-run", name, WindowText(mods)},
       L"dry run failed: " + name + L" is unchanged"},
      {{L"split", name, WindowText(mods)},
       L"split failed: no track written to " + WindowText(mods)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.arguments[1]));
    const ProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(SplitUtf8Lines(run.err), (Lines{name + L": a folder, not a container file", c.last}));
    EXPECT_EQ(run.out, "");
  }
  EXPECT_TRUE(fs::is_empty(folder));
  // The one entry is the slot file put there above, so split has written no track beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(mods), fs::directory_iterator()), 1);
}

// chattr +i: not even root may open it for writing, so the patch stops at
// its first step and the dry run, which opens it the same way, with it.
TEST_F(TrackCliHostileFiles, AContainerNobodyMayWriteIsLeftAloneByPatchAndDryRun) {
  const fs::path container = OwnContainer();
  const fs::path mods = work.Path() / "mods";
  PutStream(mods, 4, ReplacementStream(1000, 4));
  const auto immutable = MakeImmutable(container);
  // Without the flag the container could be written, and the refusal checked below would not come.
  if (!immutable) {
    GTEST_SKIP() << "cannot make a file unwritable for root here";
  }
  const std::wstring name = WindowText(container);
  for (const bool dryRun : {false, true}) {
    SCOPED_TRACE(dryRun ? "dry run" : "patch");
    const ProgramRun run =
        Run(dryRun ? std::vector<std::wstring>{L"patch", L"--dry-run", name, WindowText(mods)}
                   : std::vector<std::wstring>{L"patch", name, WindowText(mods)});
    EXPECT_EQ(run.exitCode, 1);
    const Lines err = SplitUtf8Lines(run.err);
    ASSERT_EQ(err.size(), 2u) << run.err;
    EXPECT_TRUE(StartsWith(err[0], L"FileOpen Error! " + name + L" (")) << run.err;
    EXPECT_EQ(err[1], (dryRun ? L"dry run failed: " : L"patch failed: ") + name + L" is unchanged");
    EXPECT_EQ(run.out, "");
  }
  // Checked once after both runs, which share the container because neither may change it.
  EXPECT_EQ(DifferenceFromReference(container), "");
  EXPECT_EQ(
      std::distance(fs::directory_iterator(container.parent_path()), fs::directory_iterator()), 1);
}

// Container, folder and so the journal too named in Chinese: a patch cut
// off after its journal was written and part of a slot copied is refused,
// then undone by recover, and the patch runs once it is.
TEST_F(TrackCliHostileFiles, ChineseNamesCarryThroughPatchJournalAndRecover) {
  const fs::path container = OwnContainer(fs::path(u8"游戏") / u8"背景音乐.g1l");
  const fs::path mods = work.Path() / u8"替换音轨";
  const Bytes twelve = ReplacementStream(SlotSize(12), 12);
  const Bytes seventy = ReplacementStream(777, 70);
  PutStream(mods, 12, twelve);
  PutStream(mods, 70, seventy);
  const std::wstring name = WindowText(container);
  const std::wstring journal = JournalPath(name);
  ASSERT_EQ(journal, WindowText(container.parent_path() / u8"背景音乐.g1l.journal"));

  // What a kill in the middle of the copy leaves behind: the journal
  // written, half of slot 12 copied.
  const Bytes half(twelve.begin(), twelve.begin() + static_cast<std::ptrdiff_t>(twelve.size() / 2));
  {
    // The mapping lives only in this block, so it is gone before the program opens the same file.
    MappedContainer cutOff(PlatformFileSystem(), AccessProfile::PatchInPlace);
    ASSERT_TRUE(cutOff.OpenAndMap(name, [](std::uint64_t) { return true; }).Mapped());
    // The journal has to come before the copy below, since it keeps the bytes the ranges hold now;
    // written afterwards, it would keep half of the new stream and recover could not bring the old
    // bytes back.
    ASSERT_TRUE(
        WriteTestJournal(PlatformFileSystem(), journal, name, cutOff,
                         {{SlotOffsets[11], twelve.size()}, {SlotOffsets[69], seventy.size()}},
                         {twelve.data(), seventy.data()})
            .Succeeded());
    // Slots count from 1 and SlotOffsets from 0, so slot 12 starts at SlotOffsets[11]. Slot 70 is
    // journaled but not touched, as when the kill comes before its turn.
    std::copy(half.begin(), half.end(), cutOff.View() + SlotOffsets[11]);
    ASSERT_FALSE(cutOff.Flush().Failed());
  }

  ProgramRun run = Run({L"patch", name, WindowText(mods)});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(SplitUtf8Lines(run.err),
            (Lines{journal + L": an earlier patch of " + name +
                       L" was cut off; run trackcli recover " + name + L" first",
                   L"patch failed: " + name + L" is unchanged"}));
  // The refused patch has neither finished the copy nor undone it: slot 12 is still half new.
  EXPECT_EQ(DifferenceFromReference(container, {AtSlot(12, half)}), "");

  run = Run({L"recover", name});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Both ranges count as restored, slot 70 too, though its bytes never changed. The total is the
  // length of the two streams, not of the slots, since the journal's ranges were made that long.
  EXPECT_EQ(SplitUtf8Lines(run.out),
            (Lines{L"restored 2 ranges (" + GroupedNumber(twelve.size() + seventy.size()) +
                   L" bytes) of " + name + L" from " + journal +
                   L"; the container is as it was before the patch"}));
  EXPECT_EQ(DifferenceFromReference(container), "");
  EXPECT_FALSE(fs::exists(container.parent_path() / u8"背景音乐.g1l.journal"));

  run = Run({L"patch", name, WindowText(mods)});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(SplitUtf8Lines(run.out).back(), L"2 slots replaced in " + name);
  EXPECT_EQ(DifferenceFromReference(container, {AtSlot(12, twelve), AtSlot(70, seventy)}), "");
  EXPECT_EQ(
      std::distance(fs::directory_iterator(container.parent_path()), fs::directory_iterator()), 1);

  // With no journal left, recover succeeds and changes nothing, so a finished patch is not undone
  // by it.
  run = Run({L"recover", name});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(SplitUtf8Lines(run.out),
            (Lines{L"no journal beside " + name + L": nothing to recover"}));
  EXPECT_EQ(DifferenceFromReference(container, {AtSlot(12, twelve), AtSlot(70, seventy)}), "");
}

}  // namespace
