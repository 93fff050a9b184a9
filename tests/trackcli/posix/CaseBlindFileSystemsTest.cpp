/*
 * Runs trackcli on a mounted disk that ignores case, giving the container to one run by its
 * entry's spelling and to another by a different one. A patch is started, watched through its
 * output and stopped or killed midway, and recover is then run through the other spelling, to show
 * that locks and cached bytes still agree. Further tests cover standard output on the container,
 * upper-case slot file names and backups. Results are judged by comparing the container with the
 * reference plus the patches that should be in it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../RunProgram.h"
#include "TrackCliProcess.h"
#include "common/FileSystem.h"
#include "support/ReferenceContainer.h"
#include "support/SlotFiles.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "support/posix/CaseBlindDisk.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"

// The built program on real exFAT and FAT images mounted through their FUSE
// drivers, where BGMLink.g1l and bgmlink.G1L are one file to the disk but
// two inodes to the kernel, each with its own lock and page cache. Each
// trackcli must reach the file through the spelling of its entry.

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The container, its backup, a journal of the slots below and their files.
constexpr std::uint64_t kDiskBytes = std::uint64_t{640} << 20;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Mounts a fresh disk of the format under test for each test and puts the reference container on
// it. Own and Other name that same container in two spellings, and the tests pass one or the other
// to choose how a run reaches it.
class CaseBlindFileSystems : public ::testing::TestWithParam<CaseBlindFormat> {
 protected:
  void SetUp() override {
    disk_ = std::make_unique<CaseBlindDisk>(GetParam(), work_.Path(), kDiskBytes);
    // Where FUSE or the drivers are missing this fails: the test needs them.
    ASSERT_TRUE(disk_->Mounted()) << disk_->WhyNot();
    WriteReferenceContainer(Disk() / "BGMLink.g1l");
  }

  // Slots whose full-sized files take the copy long enough to stop it
  // midway; the FAT driver is slow enough with a few.
  std::uint32_t Slots() const { return GetParam() == CaseBlindFormat::Fat ? 6 : 20; }

  fs::path Disk() const { return disk_->Path(); }
  fs::path Container() const { return Disk() / "BGMLink.g1l"; }
  fs::path Journal() const { return Disk() / "BGMLink.g1l.journal"; }
  std::wstring Own() const { return WindowText(Container()); }
  std::wstring Other() const { return WindowText(Disk() / "bgmlink.G1L"); }
  std::wstring Mods() const { return WindowText(Disk() / "mods"); }

  // Slots first to last, each file filling its slot.
  std::vector<Patch> WriteFullSlotFiles(std::uint32_t first, std::uint32_t last) const {
    std::vector<Patch> patches;
    for (std::uint32_t slot = first; slot <= last; ++slot) {
      const Bytes bytes = ReplacementStream(SlotSize(slot), slot);
      WriteSlotFile(Disk() / "mods", slot, bytes);
      // The returned patches are what the comparison with the reference later expects to find in
      // the container.
      patches.push_back(AtSlot(slot, bytes));
    }
    return patches;
  }

  // A patch through the entry's own spelling, stopped once it has started to
  // copy into the container.
  std::unique_ptr<TrackCliProcess> PatchStoppedWhileCopying(const fs::path& scratch) const {
    auto patch = std::make_unique<TrackCliProcess>(
        std::vector<std::wstring>{L"patch", Own(), Mods()}, scratch);
    // The deadline keeps a patch that neither prints the awaited line nor ends from holding the
    // test forever.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // The line for slot 2 is the sign that copying is under way. With at least 6 slots to fill,
    // there is work left when it appears. The loop also ends when the patch exits by itself.
    while (!Contains(patch->Out(), "slot 2: replaced") && !patch->WaitFor(1ms) &&
           std::chrono::steady_clock::now() < deadline) {
    }
    // Null means that the process could not be stopped, as when it had already ended. Callers must
    // check for it before they use the result.
    return patch->Stop() ? std::move(patch) : nullptr;
  }

  TempFolder work_;
  TempFolder scratch_;
  // Declared after work_, in which it is mounted, so it is destroyed first and the folder is still
  // there when the disk goes.
  std::unique_ptr<CaseBlindDisk> disk_;
};

TEST_P(CaseBlindFileSystems, RecoverThroughAnotherSpellingWaitsForThePatchStillRunning) {
  const std::vector<Patch> patches = WriteFullSlotFiles(1, Slots());
  // The patch is still alive while recover uses scratch_, so it gets a scratch folder of its own.
  // That folder is declared before the process and so outlives it.
  TempFolder patchScratch;
  const std::unique_ptr<TrackCliProcess> patch = PatchStoppedWhileCopying(patchScratch.Path());
  ASSERT_NE(patch, nullptr) << "the patch ended before it could be stopped";

  // The stopped patch still holds the container. Recover must notice this through the other
  // spelling and give up with status 1, well within its 60 seconds.
  const BoundedRun recover = RunTrackCliBounded({L"recover", Other()}, scratch_.Path(), 60s);
  EXPECT_EQ(recover.exitCode, 1) << recover.out << recover.err;
  EXPECT_TRUE(Contains(recover.err, "is in use by another program")) << recover.err;
  // The journal belongs to the running patch. Had recover removed it, a later cut could no longer
  // be undone.
  EXPECT_TRUE(fs::exists(Journal()));

  // The refused recover must have left no mark: the patch goes on from where it stopped, fills
  // every slot and removes its own journal.
  patch->Continue();
  ASSERT_TRUE(patch->WaitFor(180s));
  EXPECT_EQ(patch->ExitCode(), 0) << patch->Out() << patch->Err();
  EXPECT_TRUE(Contains(patch->Out(), std::to_string(Slots()) + " slots replaced")) << patch->Out();
  EXPECT_FALSE(fs::exists(Journal()));
  EXPECT_EQ(DifferenceFromReference(Container(), patches), "");
}

TEST_P(CaseBlindFileSystems, APatchAfterARecoverThroughAnotherSpellingSeesWhatTheDiskHolds) {
  const std::vector<Patch> patches = WriteFullSlotFiles(1, Slots());
  {
    TempFolder patchScratch;
    const std::unique_ptr<TrackCliProcess> killed = PatchStoppedWhileCopying(patchScratch.Path());
    ASSERT_NE(killed, nullptr) << "the patch ended before it could be stopped";
    // Killed midway, the patch leaves a partly changed container and the journal that recover
    // needs.
    killed->Kill();
  }
  const BoundedRun recover = RunTrackCliBounded({L"recover", Other()}, scratch_.Path(), 120s);
  ASSERT_EQ(recover.exitCode, 0) << recover.out << recover.err;
  EXPECT_TRUE(Contains(recover.out, "as it was before the patch")) << recover.out;

  const BoundedRun again = RunTrackCliBounded({L"patch", Own(), Mods()}, scratch_.Path(), 180s);
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  // The killed patch had written some slots through this same spelling, and recover put the old
  // bytes back through the other. Were those earlier bytes still served from a cache, the new
  // patch would take such slots as done and skip them.
  EXPECT_FALSE(Contains(again.out, "already holds")) << again.out;
  EXPECT_TRUE(Contains(again.out, std::to_string(Slots()) + " slots replaced")) << again.out;
  // Read from the image itself, past every cache.
  ASSERT_TRUE(disk_->Remount()) << disk_->WhyNot();
  EXPECT_EQ(DifferenceFromReference(Container(), patches), "");
}

TEST_P(CaseBlindFileSystems, StandardOutputOnTheContainerThroughAnotherSpellingIsRefused) {
  WriteSlotFile(Disk() / "mods", 3, ReplacementStream(4096));
  // The output is opened for appending to the container itself, so a single printed line would
  // change it. The program must see that both spellings are one file and refuse before it writes
  // anything.
  const ProgramRun run =
      RunTrackCliWithStreamOn(StreamsOnFile::Output, Disk() / "bgmlink.G1L", StreamOpening::Append,
                              {L"patch", Own(), Mods()}, scratch_.Path());
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(Contains(run.err, "standard output is")) << run.err;
  EXPECT_TRUE(Contains(run.err, "the container")) << run.err;
  EXPECT_EQ(DifferenceFromReference(Container()), "");
  EXPECT_FALSE(fs::exists(Journal()));
}

TEST_P(CaseBlindFileSystems, AnUpperCaseExtensionIsASlotFileWhereTheFolderIgnoresCase) {
  const Bytes bytes = ReplacementStream(4096, 5);
  fs::create_directories(Disk() / "mods");
  // On a disk that ignores case, 5.KVS and 5.kvs are the same name, so the file must be imported
  // into slot 5 and not reported as ignored.
  WriteBytes(Disk() / "mods" / "5.KVS", bytes);
  const BoundedRun run = RunTrackCliBounded({L"patch", Other(), Mods()}, scratch_.Path(), 120s);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_FALSE(Contains(run.out, "ignored")) << run.out;
  EXPECT_TRUE(Contains(run.out, "slot 5: replaced")) << run.out;
  EXPECT_EQ(DifferenceFromReference(Container(), {AtSlot(5, bytes)}), "");
}

TEST_P(CaseBlindFileSystems, ABackupIsWrittenWithoutHardLinksOrARenameThatCannotReplace) {
  const Bytes bytes = ReplacementStream(4096, 3);
  WriteSlotFile(Disk() / "mods", 3, bytes);
  const fs::path backup = Disk() / "BGMLink.g1l.bak";

  // The dry run comes first, while there is no backup yet, and must accept the disk just as the
  // real run does.
  const BoundedRun dry =
      RunTrackCliBounded({L"patch", L"--backup", L"--dry-run", Other(), Mods()}, scratch_.Path());
  EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
  const BoundedRun run =
      RunTrackCliBounded({L"patch", L"--backup", Other(), Mods()}, scratch_.Path(), 180s);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "backup written to")) << run.out;
  EXPECT_EQ(DifferenceFromReference(backup), "");
  // The backup is written under this name first, so its absence shows that the finished file was
  // moved to its final name.
  EXPECT_FALSE(fs::exists(Disk() / "BGMLink.g1l.bak.partial"));
  EXPECT_EQ(DifferenceFromReference(Container(), {AtSlot(3, bytes)}), "");

  // The rename still replaces nothing there, in any spelling.
  WriteBytes(Disk() / "new", AsciiBytes("new"));
  FileSystem& fileSystem = PlatformFileSystem();
  // Both spellings name the backup that is already there. A rename that went through under either
  // of them would destroy it.
  for (const char* taken : {"BGMLink.g1l.bak", "bgmlink.G1L.BAK"}) {
    EXPECT_TRUE(
        fileSystem.RenameNoReplace(WindowText(Disk() / "new"), WindowText(Disk() / taken)).Failed())
        << taken;
  }
  EXPECT_EQ(ReadText(Disk() / "new"), "new");
  EXPECT_EQ(DifferenceFromReference(backup), "");
  // A free name must work, which shows that the two failures above came from the taken name and
  // not from a disk where this rename fails in general.
  EXPECT_FALSE(fileSystem.RenameNoReplace(WindowText(Disk() / "new"), WindowText(Disk() / "moved"))
                   .Failed());
  EXPECT_EQ(ReadText(Disk() / "moved"), "new");
  EXPECT_FALSE(fs::exists(Disk() / "new"));
}

// Runs each test above once for exFAT and once for FAT, with the format's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Formats, CaseBlindFileSystems,
                         ::testing::Values(CaseBlindFormat::ExFat, CaseBlindFormat::Fat),
                         [](const ::testing::TestParamInfo<CaseBlindFormat>& format) {
                           return std::string(FormatName(format.param));
                         });

}  // namespace
