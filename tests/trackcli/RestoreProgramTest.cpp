/*
 * Patches a reference container with a backup, then runs restore and patch as separate processes
 * and checks that only the slots that differ are written. SetUp leaves the container patched at
 * two slots with its backup beside it, and the tests go on from there. Runs that should write
 * nothing are checked by modification time, which has to be set back after the last intended write
 * and before the run. The final test uses no fixture: it builds a small container of its own and
 * takes the slot positions from a list that split produces.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "RunProgram.h"
#include "support/ReferenceContainer.h"
#include "support/SlotFiles.h"
#include "support/TempFolder.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"

// restore, and a patch that changes nothing, through the built program:
// what is written, what is left alone, and the modification time.

namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class RestoreProgramTest : public ::testing::Test {
 protected:
  // The container patched at slots 12 and 55 with --backup.
  void SetUp() override {
    // The order matters: the container and both slot files must exist before the patch, and the
    // backup it makes holds the reference bytes that restore later reads.
    WriteReferenceContainer(ContainerPath());
    WriteSlotFile(work.Path() / "mods", 12, stream12);
    WriteSlotFile(work.Path() / "mods", 55, stream55);
    const ProgramRun run = Run({L"patch", L"--backup", Container(), work.Text("mods")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  fs::path ContainerPath() const { return work.Path() / "BGMLink.g1l"; }
  std::wstring Container() const { return work.Text("BGMLink.g1l"); }
  fs::path JournalFile() const { return work.Path() / "BGMLink.g1l.journal"; }

  // Captured output goes to a folder of its own, so it never mixes with the container, backup and
  // journal in work.
  ProgramRun Run(const std::vector<std::wstring>& arguments) {
    return RunTrackCliProgram(arguments, scratch.Path());
  }

  // An hour back, so that any write shows in the time.
  fs::file_time_type AgeTheContainer() const {
    // Going back a whole number of hours from a time the file system itself reported keeps its
    // fraction of a second, so the tests can compare for equality.
    const fs::file_time_type aged = fs::last_write_time(ContainerPath()) - std::chrono::hours(1);
    fs::last_write_time(ContainerPath(), aged);
    return aged;
  }

  TempFolder work;
  TempFolder scratch;
  const Bytes stream12 = ReplacementStream(40000, 7);
  const Bytes stream55 = ReplacementStream(1234, 8);
};

TEST_F(RestoreProgramTest, OneSlotThenTheRestThenNothingLeftToWrite) {
  ProgramRun run = Run({L"restore", Container(), L"12"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(Contains(run.out, "slot 12: restored from ")) << run.out;
  // The helper gives an empty text when the container equals the reference apart from the listed
  // slots. Here slot 12 is back and slot 55 still holds its replacement.
  EXPECT_EQ(DifferenceFromReference(ContainerPath(), {AtSlot(55, stream55)}), "");
  EXPECT_FALSE(fs::exists(JournalFile()));

  // Without slot numbers restore goes through the slots itself: it writes 55 and reports 12,
  // restored a moment ago, as already matching.
  run = Run({L"restore", Container()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "slot 55: restored from ")) << run.out;
  EXPECT_TRUE(Contains(run.out, "slot 12: already as in ")) << run.out;
  EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");

  // Set back only now, because both restores above wrote to the file. One time serves all three
  // commands, since none of them may change it.
  const fs::file_time_type aged = AgeTheContainer();
  for (const std::vector<std::wstring>& arguments :
       {std::vector<std::wstring>{L"restore", Container()},
        std::vector<std::wstring>{L"restore", Container(), L"12"},
        std::vector<std::wstring>{L"restore", L"--dry-run", Container()}}) {
    run = Run(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "nothing written")) << run.out;
    EXPECT_FALSE(Contains(run.out, "restored from")) << run.out;
    EXPECT_EQ(fs::last_write_time(ContainerPath()), aged);
    EXPECT_FALSE(fs::exists(JournalFile()));
  }
  EXPECT_EQ(DifferenceFromReference(ContainerPath()), "");
}

// The slots already hold these streams from SetUp, so patch has to compare before it writes;
// writing the same bytes again would still change the time.
TEST_F(RestoreProgramTest, ASecondIdenticalPatchLeavesTheBytesAndTheTime) {
  const fs::file_time_type aged = AgeTheContainer();
  const ProgramRun run = Run({L"patch", Container(), work.Text("mods")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "slot 12: already holds ")) << run.out;
  EXPECT_TRUE(Contains(run.out, "slot 55: already holds ")) << run.out;
  EXPECT_EQ(fs::last_write_time(ContainerPath()), aged);
  EXPECT_FALSE(fs::exists(JournalFile()));
  EXPECT_EQ(DifferenceFromReference(ContainerPath(), {AtSlot(12, stream12), AtSlot(55, stream55)}),
            "");
}

// A backup given with --from is checked for its size and for the bytes before the first slot, and
// a mismatch stops restore before the container is touched.
TEST_F(RestoreProgramTest, TheBackupMustBeThisContainers) {
  const fs::path other = work.Path() / "other.bak";
  const struct {
    const char* name;
    std::function<void()> make;
    const char* says;
  } cases[] = {
      {"missing", [&] {}, "FileOpen Error!"},
      {"shorter", [&] { WriteBytes(other, Bytes(4096, std::byte{'h'})); }, " is 4,096 bytes"},
      {"another header",
       [&] {
         WriteReferenceContainer(other);
         // Opening for both input and output keeps the existing bytes; output alone would empty
         // the file, and it would then fail for its size instead.
         std::fstream file(other, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(7);
         file.put('?');
       },
       " at offset 7, before the first slot"},
      // The last byte the check of the header must cover.
      {"another byte just before slot 1",
       [&] {
         WriteReferenceContainer(other);
         std::fstream file(other, std::ios::in | std::ios::out | std::ios::binary);
         // The expected message names offset 303, so slot 1 starts at 304. A check that stopped
         // one byte early would accept this backup.
         file.seekp(SlotOffsets[0] - 1);
         file.put('?');
       },
       " at offset 303, before the first slot"},
  };
  const fs::file_time_type aged = AgeTheContainer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    const ProgramRun run = Run({L"restore", L"--from", WindowText(other), Container()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    EXPECT_TRUE(Contains(run.err, "restore failed: ")) << run.err;
    EXPECT_EQ(fs::last_write_time(ContainerPath()), aged);
    EXPECT_FALSE(fs::exists(JournalFile()));
  }
  // The default backup gone as well.
  fs::remove(work.Path() / "BGMLink.g1l.bak");
  // No --from here, so restore falls back on the backup beside the container, which was just
  // removed.
  const ProgramRun run = Run({L"restore", Container(), L"12"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, "FileOpen Error!")) << run.err;
  EXPECT_EQ(DifferenceFromReference(ContainerPath(), {AtSlot(12, stream12), AtSlot(55, stream55)}),
            "");
}

// A container of another version, three slots, restored through its own list.
TEST(RestoreWithSlotListTest, TheListsSlotsAreRestoredAndItsNumbersChecked) {
  TempFolder work;
  TempFolder scratch;
  // 64 header bytes, then slots of 3,000, 500 and 7,000 bytes starting at 64, 3,064 and 3,564, for
  // 10,564 in all. The fill byte depends on the size: 3000 % 7 is 4, which gives 'e', and the
  // other two give 'd' and 'a'.
  Bytes original(64, std::byte{'h'});
  for (const std::size_t size : {std::size_t{3000}, std::size_t{500}, std::size_t{7000}}) {
    const std::size_t start = original.size();
    original.resize(start + size, static_cast<std::byte>('a' + size % 7));
    // The address is worked out from the index after the resize, which may have moved the buffer.
    // Four bytes are copied, without the terminating zero.
    std::memcpy(original.data() + start, "KOVS", 4);
  }
  const fs::path container = work.Path() / "update.g1l";
  WriteBytes(container, original);
  fs::create_directories(work.Path() / "tracks");
  fs::create_directories(work.Path() / "mods");
  const std::wstring list = work.Text("tracks/bgmlist.txt");
  // The test never writes the list itself; this run has to leave it in tracks, and the later
  // commands read it through --slots.
  ProgramRun run =
      RunTrackCliProgram({L"split", WindowText(container), work.Text("tracks")}, scratch.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // 400 bytes fit slot 2 with its 500, and 900 fit slot 3 with its 7,000. Slot 1 has no file and
  // stays as it was.
  WriteBytes(work.Path() / "mods" / "2.kvs", ReplacementStream(400, 9));
  WriteBytes(work.Path() / "mods" / "3.kvs", ReplacementStream(900, 10));
  run = RunTrackCliProgram(
      {L"patch", L"--backup", L"--slots", list, WindowText(container), work.Text("mods")},
      scratch.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Makes sure the patch changed something; otherwise the comparison at the end would hold without
  // any restore.
  ASSERT_NE(ReadBytes(container), original);

  run = RunTrackCliProgram({L"restore", L"--slots", list, WindowText(container), L"4"},
                           scratch.Path());
  // A number missing from the list exits 2, unlike the 1 of a restore that fails on its backup.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(Contains(run.err, "4 is no slot of ")) << run.err;

  // The numbers are given in descending order, and both slots must still be restored.
  run = RunTrackCliProgram({L"restore", L"--slots", list, WindowText(container), L"3", L"2"},
                           scratch.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "slot 2: restored from ")) << run.out;
  EXPECT_TRUE(Contains(run.out, "slot 3: restored from ")) << run.out;
  EXPECT_EQ(ReadBytes(container), original);
}

}  // namespace
