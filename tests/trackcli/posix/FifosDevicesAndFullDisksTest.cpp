/*
 * Gives trackcli FIFOs, devices and full disks in place of ordinary files, and checks the exit
 * status, the exact messages and what is left on the disk. Most tests build a container and slot
 * files in a temporary folder, put the obstacle in the way, run one command under a time limit,
 * and then compare the container with the reference and count the entries beside it. That count
 * shows that no journal, backup or partial file stayed behind. The full disks are small mounts,
 * and a test that cannot mount one is skipped.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <numeric>
#include <regex>

#include "../JournalBytes.h"
#include "TrackCliProcess.h"
#include "common/FileSystem.h"
#include "common/FolderPath.h"
#include "common/MappedContainer.h"
#include "common/Utf8.h"
#include "support/OutputText.h"
#include "support/ReferenceContainer.h"
#include "support/ReferenceContainerSuite.h"
#include "support/SlotFiles.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "support/TrackcliDocuments.h"
#include "support/posix/SmallDisk.h"
#include "trackcli/Journal.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"
#include "tracksplit/ExportCommand.h"

// The built program given FIFOs and devices where files belong, and disks
// that are full. Every run is bounded: a FIFO opened the plain way would
// block until a writer came.

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The path in UTF-8, the form in which it is passed to the program and expected back in its
// messages.
std::string Text(const fs::path& path) { return ToUtf8(WindowText(path)); }

// The program's own finding, said of the file: no system code goes with it.
const std::string kNotRegular = ": not a regular file (a folder, a FIFO or a device)";
// What the program adds to a message when the system refuses for lack of room: the number of
// ENOSPC on Linux and its text.
const std::string kNoSpace = "(28: No space left on device)";

// The assertion returns from this helper alone. A failure is recorded, but the calling test goes
// on.
void MakeFifo(const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path; }

// Counts the direct entries of a folder, hidden ones included, and does not descend into
// subfolders.
std::size_t Entries(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Reads in pieces of 1 MiB to keep memory small for large containers. An empty file counts as all
// zero, so callers check the size as well.
bool AllZero(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chunk(std::size_t{1} << 20);
  // The last, shorter piece makes read report failure, yet its bytes must still be looked at;
  // gcount tells that there are some. A file of 2.5 MiB gives two full pieces, then one of half a
  // MiB through the second condition, then nothing.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    const auto end = chunk.begin() + in.gcount();
    if (std::find_if(chunk.begin(), end, [](char c) { return c != 0; }) != end) {
      return false;
    }
  }
  return true;
}

// Holds the folder for slot files and the bounded way to run the program. The tests put their
// containers in work, in a folder or on a disk of their own, so that the entries beside them can
// be counted.
class TrackCliFifosDevicesAndFullDisks : public ReferenceContainerSuite {
 protected:
  void PutStream(std::uint32_t slot, const Bytes& bytes) { WriteSlotFile(Mods(), slot, bytes); }

  fs::path Mods() const { return work.Path() / "mods"; }

  // Takes UTF-8 arguments, so a test can use the same strings in the command and in the messages
  // it expects.
  BoundedRun Run(const std::vector<std::string>& arguments) {
    std::vector<std::wstring> wide;
    for (const std::string& argument : arguments) {
      wide.push_back(FromUtf8(argument));
    }
    return RunTrackCliBounded(wide, scratch.Path());
  }

  TempFolder work;
  TempFolder scratch;
};

TEST_F(TrackCliFifosDevicesAndFullDisks, AFifoOrADeviceAsASlotFileIsNotImportedAndTheOthersAre) {
  const fs::path container = CopyOfReference(work.Path() / "box" / "BGMLink.g1l");
  const Bytes two = ReplacementStream(1000, 2);
  const Bytes four = ReplacementStream(SlotSize(4), 4);
  PutStream(2, two);
  PutStream(4, four);
  MakeFifo(Mods() / "3.kvs");
  // A symbolic link to a device: the finding must be about what the link leads to.
  fs::create_symlink("/dev/null", Mods() / "6.kvs");
  const std::string c = Text(container);
  const std::string slotLines[] = {
      "slot 3: FileOpen Error! " + Text(Mods() / "3.kvs") + kNotRegular + "; not imported",
      "slot 6: FileOpen Error! " + Text(Mods() / "6.kvs") + kNotRegular + "; not imported",
  };
  // The dry run goes first because it must leave the container as it was. The real patch then
  // starts from the same reference bytes.
  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "patch");
    const BoundedRun run =
        dryRun ? Run({"patch", "--dry-run", c, Text(Mods())}) : Run({"patch", c, Text(Mods())});
    // Two slots are handled well, but the two files left out still make the whole run a failure.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(SplitLines(run.err),
              (Lines{slotLines[0], slotLines[1],
                     dryRun ? "dry run: 2 slots would be replaced in " + c +
                                  ", 2 slot files would not be imported; nothing written"
                            : "patch incomplete: 2 slots replaced in " + c +
                                  ", 2 slot files not imported"}));
    const Lines out = SplitLines(run.out);
    ASSERT_EQ(out.size(), 3u) << run.out;
    EXPECT_TRUE(StartsWith(out[0], dryRun ? "slot 2: would be replaced" : "slot 2: replaced"));
    EXPECT_TRUE(StartsWith(out[1], dryRun ? "slot 4: would be replaced" : "slot 4: replaced"));
    // The offsets are indexed from 0 and the slots from 1, so slot 2 is at index 1 and slot 4 at
    // index 3. A dry run must leave no difference at all, hence the empty list.
    EXPECT_EQ(
        DifferenceFromReference(
            container, dryRun ? std::vector<Patch>{}
                              : std::vector<Patch>{{SlotOffsets[1], two}, {SlotOffsets[3], four}}),
        "");
    // The container alone: the patch has removed its journal again, though the run ended with
    // status 1.
    EXPECT_EQ(Entries(container.parent_path()), 1u);
  }
}

TEST_F(TrackCliFifosDevicesAndFullDisks, JsonGivesAFifosFindingWithoutASystemCode) {
  const fs::path container = CopyOfReference(work.Path() / "box" / "BGMLink.g1l");
  fs::create_directories(Mods());
  MakeFifo(Mods() / "3.kvs");
  const BoundedRun run = Run({"patch", "--dry-run", "--json", Text(container), Text(Mods())});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const nlohmann::json document = ParseTrackcliDocument<nlohmann::json>(run.out);
  // The code is null, not 0 or absent: the program found this out itself, and no system call
  // failed with a number to give.
  const nlohmann::json expected = {
      {"operation", "FileOpen Error!"},
      {"file", Text(Mods() / "3.kvs")},
      {"code", nullptr},
      {"description", "not a regular file (a folder, a FIFO or a device)"}};
  // Looked up by its number, so the test does not depend on where the slot stands in the list.
  const auto slot = std::find_if(document["slots"].begin(), document["slots"].end(),
                                 [](const nlohmann::json& entry) { return entry["number"] == 3; });
  ASSERT_NE(slot, document["slots"].end()) << run.out;
  EXPECT_EQ((*slot)["failure"], expected);
}

TEST_F(TrackCliFifosDevicesAndFullDisks, AFifoOrADeviceAsTheContainerIsRefusedByEveryCommand) {
  const fs::path fifo = work.Path() / "box" / "BGMLink.g1l";
  fs::create_directories(fifo.parent_path());
  MakeFifo(fifo);
  PutStream(4, ReplacementStream(1000, 4));
  const std::string mods = Text(Mods());
  // The FIFO would block a plain open, while /dev/null opens at once and reads as empty. Both must
  // get the same refusal, from the file's type and not from its contents.
  for (const std::string& container : {Text(fifo), std::string("/dev/null")}) {
    const struct {
      std::vector<std::string> arguments;
      std::string last;
    } cases[] = {
        {{"split", container, mods}, "split failed: no track written to " + mods},
        {{"patch", container, mods}, "patch failed: " + container + " is unchanged"},
        {{"patch", "--dry-run", container, mods}, "dry run failed: " + container + " is unchanged"},
        {{"patch", "--backup", container, mods}, "patch failed: " + container + " is unchanged"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(container + " " + c.arguments[0] + " " + c.arguments[1]);
      const BoundedRun run = Run(c.arguments);
      EXPECT_EQ(run.exitCode, 1) << run.err;
      EXPECT_EQ(
          SplitLines(run.err),
          (Lines{container + ": not a regular file (a FIFO or a device), not a container file",
                 c.last}));
      EXPECT_EQ(run.out, "");
    }
  }
  // The FIFO is still alone in its folder and the slot file in its own: split wrote no track into
  // mods, and patch left no journal or backup.
  EXPECT_EQ(Entries(fifo.parent_path()), 1u);
  EXPECT_EQ(Entries(Mods()), 1u);
  // Names built from the container's path would land in /dev here, so these two are looked for as
  // well.
  EXPECT_FALSE(fs::exists("/dev/null.journal"));
  EXPECT_FALSE(fs::exists("/dev/null.bak"));
}

// The names the program reads and writes of its own accord, taken by FIFOs.
TEST_F(TrackCliFifosDevicesAndFullDisks, AFifoUnderANameTheProgramUsesStopsItWithoutAHang) {
  const fs::path container = CopyOfReference(work.Path() / "box" / "BGMLink.g1l");
  const std::string c = Text(container);
  const fs::path out = work.Path() / "out";
  PutStream(4, ReplacementStream(1000, 4));
  const std::string mods = Text(Mods());
  const fs::path list = work.Path() / "bgmlist.txt";
  // Where ends is empty, first is the whole line. The partial backup's message has the system's
  // own reason in its middle, so just its two ends are compared.
  const struct {
    const char* name;
    fs::path fifo;
    std::vector<std::string> arguments;
    int exitCode;
    std::string first;  // the first line on standard error
    std::string ends;   // how it ends
  } cases[] = {
      {"journal, patch",
       container.string() + ".journal",
       {"patch", c, mods},
       1,
       c + ".journal: an earlier patch of " + c + " was cut off; run trackcli recover " + c +
           " first",
       ""},
      {"journal, recover",
       container.string() + ".journal",
       {"recover", c},
       1,
       "FileOpen Error! " + c + ".journal" + kNotRegular,
       ""},
      {"partial backup",
       container.string() + ".bak.partial",
       {"patch", "--backup", c, mods},
       1,
       "FileCreate Error! " + c + ".bak.partial (",
       "): no backup made"},
      {"slot list, patch",
       list,
       {"patch", "--slots", Text(list), c, mods},
       1,
       "FileOpen Error! " + Text(list) + kNotRegular,
       ""},
      {"slot list, sizes",
       list,
       {"sizes", "--slots", Text(list)},
       1,
       "FileOpen Error! " + Text(list) + kNotRegular,
       ""},
      {"track list, split",
       out / "bgmlist.txt",
       {"split", c, Text(out)},
       1,
       "FileCreate Error! " + Text(out / "bgmlist.txt") + kNotRegular,
       ""},
      {"track, split",
       out / "5.kvs",
       {"split", c, Text(out)},
       1,
       "FileCreate Error! " + Text(out / "5.kvs") + kNotRegular,
       ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Made anew for each case, because two of the FIFOs lie in this folder and it is removed at
    // the end of the round.
    fs::create_directories(out);
    MakeFifo(k.fifo);
    const BoundedRun run = Run(k.arguments);
    // The run coming back at all is part of the check: the program neither waited for a writer nor
    // for a reader on the FIFO.
    EXPECT_EQ(run.exitCode, k.exitCode) << run.err;
    const Lines err = SplitLines(run.err);
    ASSERT_FALSE(err.empty());
    if (k.ends.empty()) {
      EXPECT_EQ(err[0], k.first);
    } else {
      EXPECT_TRUE(StartsWith(err[0], k.first) && EndsWith(err[0], k.ends)) << err[0];
    }
    // Left as it was, and nothing else made beside the container.
    EXPECT_TRUE(fs::is_fifo(k.fifo));
    EXPECT_EQ(DifferenceFromReference(container), "");
    // A FIFO for the journal or the partial backup lies beside the container and is counted with
    // it, which makes 2. The others lie elsewhere and leave 1.
    EXPECT_EQ(Entries(container.parent_path()),
              k.fifo.parent_path() == container.parent_path() ? 2u : 1u);
    // The first two cases use the same journal name, and mkfifo fails on a name that exists.
    fs::remove(k.fifo);
    fs::remove_all(out);
  }
}

TEST_F(TrackCliFifosDevicesAndFullDisks,
       SplitOntoAFullDiskNamesTheTrackNotWrittenAndLeavesNoShortFile) {
  const fs::path container = CopyOfReference(work.Path() / "box" / "BGMLink.g1l");
  // 4,194,304 bytes, far less than the whole container, so split must run out of room at some
  // track.
  constexpr std::uint64_t kDisk = 4 << 20;
  const fs::path out = work.Path() / "out";
  const SmallDisk disk(out, kDisk);
  if (!disk.Mounted()) {
    GTEST_SKIP() << disk.WhyNot();
  }
  const BoundedRun run = Run({"split", Text(container), Text(out)});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const Lines err = SplitLines(run.err);
  // Three lines are due: the failed write, the removal of the part written, and the summary.
  ASSERT_EQ(err.size(), 3u) << run.err;
  std::smatch match;
  const std::string prefix = Text(out) + "/";
  // Which track fails depends on how the disk uses its room, so the number is read from the
  // message. The full line is then checked against it.
  ASSERT_TRUE(std::regex_match(err[0], match, std::regex("FileWrite Error! .*/([0-9]+)\\.kvs .*")))
      << err[0];
  const auto failed = static_cast<std::uint32_t>(std::stoul(match[1]));
  const std::string track = prefix + std::to_string(failed) + ".kvs";
  EXPECT_EQ(err[0], "FileWrite Error! " + track + " " + kNoSpace);
  EXPECT_EQ(err[1], track + ": not written, the part written was removed");
  std::uint64_t written = 0;
  // Tracks written before the failure must be whole. Their sizes are added up to show below that
  // the disk was nearly used up.
  for (std::uint32_t slot = 1; slot < failed; ++slot) {
    written += SlotSize(slot);
    EXPECT_EQ(ReadBytes(out / (std::to_string(slot) + ".kvs")), ReferenceSlot(slot)) << slot;
  }
  // The disk really was full when that track came.
  EXPECT_LE(written, kDisk);
  // The tracks alone need not fill the disk, since the list takes room too; 8192 bytes are allowed
  // for that. With the failed track added, the sum must pass 4,186,112.
  EXPECT_GT(written + SlotSize(failed), kDisk - 8192);
  EXPECT_FALSE(fs::exists(out / (std::to_string(failed) + ".kvs")));
  // If track 4 failed, tracks 1 to 3 and the list make 4 entries, the same number as the failed
  // track. A short file left behind would make it 5.
  EXPECT_EQ(Entries(out), failed);  // the list and the tracks before
  EXPECT_TRUE(fs::exists(out / "bgmlist.txt"));
  EXPECT_TRUE(StartsWith(err[2], "split incomplete: " + std::to_string(failed - 1) + " track"))
      << err[2];
}

// The window maps the container, trackcli reads it through a buffer: on two
// disks of the same size the two leave the same files, stopping at the same
// track.
TEST_F(TrackCliFifosDevicesAndFullDisks, SplitOntoAFullDiskLeavesWhatTheWindowLeaves) {
  constexpr std::uint64_t kDisk = 4 << 20;
  const fs::path container = work.Path() / "c.g1l";
  // The first three sizes add up to 2,600,000 bytes and the fourth brings them to 4,600,000, more
  // than the disk's 4,194,304. So the room ends inside the fourth track, with whole tracks before
  // it and one after it.
  WriteBytes(container, ContainerOf(304, {700000, 1500000, 400000, 2000000, 300000}, 5));
  const fs::path byWindow = work.Path() / "window";
  const fs::path byTrackcli = work.Path() / "trackcli";
  const SmallDisk windowDisk(byWindow, kDisk);
  const SmallDisk trackcliDisk(byTrackcli, kDisk);
  if (!windowDisk.Mounted() || !trackcliDisk.Mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  // The window's export is called directly in this process, with the function at the end giving
  // the target folder. Its result sets what the built program must match.
  const ExportRecord window = RunExport(PlatformFileSystem(), {}, WindowText(container), [&] {
    return EnsureTrailingSeparator(WindowText(byWindow));
  });
  // The track number is read from this value below, so the test must stop here if the export did
  // not run out of room.
  ASSERT_TRUE(window.notWritten.has_value());
  const BoundedRun run = Run({"split", Text(container), Text(byTrackcli)});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const Lines err = SplitLines(run.err);
  ASSERT_EQ(err.size(), 3u) << run.err;
  // The expected track comes from the window's result and not from a fixed number, so the test
  // holds the two to each other.
  const std::string track =
      Text(byTrackcli) + "/" + std::to_string(window.notWritten->track) + ".kvs";
  EXPECT_EQ(err[0], "FileWrite Error! " + track + " " + kNoSpace);
  EXPECT_EQ(err[1], track + ": not written, the part written was removed");
  EXPECT_EQ(Files(byTrackcli), Files(byWindow));
  EXPECT_EQ(Entries(byTrackcli), Entries(byWindow));
}

// On tmpfs even reading a hole takes a page, so a sparse container on a full
// disk cannot be read, let alone patched: the commands must say so, not die.
TEST_F(TrackCliFifosDevicesAndFullDisks,
       ASparseContainerOnAFullDiskIsRefusedBeforeAnythingChanges) {
  const fs::path box = work.Path() / "box";
  const SmallDisk disk(box, 1 << 20);
  if (!disk.Mounted()) {
    GTEST_SKIP() << disk.WhyNot();
  }
  const fs::path container = box / "BGMLink.g1l";
  { std::ofstream create(container); }
  // Growing the file this way stores no data, which is how a container of full size fits on a disk
  // of 1 MiB.
  fs::resize_file(container, ExpectedContainerSize);
  // Filled after the container is made, so that no room is left for the pages its holes would
  // need.
  disk.Fill();
  // One short file and one that fills its slot, so that the patch has work at both sizes.
  PutStream(1, ReplacementStream(10, 1));
  PutStream(70, ReplacementStream(SlotSize(70), 70));
  const std::string c = Text(container);
  const struct {
    std::vector<std::string> arguments;
    std::string code;  // that must be named; empty if any will do
    std::string last;
  } cases[] = {
      {{"patch", c, Text(Mods())}, kNoSpace, "patch failed: " + c + " is unchanged"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.arguments[0]);
    const BoundedRun run = Run(k.arguments);
    EXPECT_EQ(run.exitCode, 1);
    const Lines err = SplitLines(run.err);
    ASSERT_FALSE(err.empty());
    // The lines before the last may vary. What counts is that the run ends by saying the container
    // is unchanged and names the system's code somewhere.
    EXPECT_EQ(err.back(), k.last) << run.err;
    if (!k.code.empty()) {
      EXPECT_NE(run.err.find(k.code), std::string::npos);
    }
    // The size and the zeros together show that nothing was written: the container was neither
    // cut, nor extended, nor given any of the slot files' bytes.
    EXPECT_EQ(fs::file_size(container), ExpectedContainerSize);
    EXPECT_TRUE(AllZero(container));
    EXPECT_EQ(Entries(box), 2u);  // the container and the filler
  }
}

TEST_F(TrackCliFifosDevicesAndFullDisks, AJournalOrBackupThatDoesNotFitStopsThePatchUnchanged) {
  const fs::path box = work.Path() / "box";
  // Room for the container and 1 MiB more. Neither the journal of the whole of slot 70 nor a
  // second copy of the container fits into that.
  const SmallDisk disk(box, ExpectedContainerSize + (1 << 20));
  if (!disk.Mounted()) {
    GTEST_SKIP() << disk.WhyNot();
  }
  const fs::path container = CopyOfReference(box / "BGMLink.g1l");
  PutStream(70, ReplacementStream(SlotSize(70), 70));
  const std::string c = Text(container);
  const std::string journalFull = "FileWrite Error! " + c + ".journal " + kNoSpace;
  // With --backup this message comes in place of the journal's, although the journal would not fit
  // either: the backup is made first.
  const std::string backupFull =
      "FileWrite Error! " + c + ".bak.partial " + kNoSpace + ": no backup made";
  const struct {
    std::vector<std::string> arguments;
    std::string first;
    std::string codeAt;  // with --json, where the document gives the disk's code
  } cases[] = {
      {{"patch", c, Text(Mods())}, journalFull, ""},
      {{"patch", "--backup", c, Text(Mods())}, backupFull, ""},
      {{"patch", "--json", c, Text(Mods())}, journalFull, "/journal/failure/code"},
      {{"patch", "--json", "--backup", c, Text(Mods())}, backupFull, "/backup/failure/code"},
  };
  for (const auto& k : cases) {
    // The plain and the JSON cases share their messages, so the option is added to tell them apart
    // in a failure.
    SCOPED_TRACE(k.first + (k.codeAt.empty() ? "" : ", --json"));
    const BoundedRun run = Run(k.arguments);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(SplitLines(run.err), (Lines{k.first, "patch failed: " + c + " is unchanged"}));
    EXPECT_EQ(DifferenceFromReference(container), "");
    // The part of the journal or backup that did fit must be gone again. A journal left here would
    // make the next case stop with the message about an earlier patch.
    EXPECT_EQ(Entries(box), 1u);
    if (!k.codeAt.empty()) {
      const nlohmann::json document = ParseTrackcliDocument<nlohmann::json>(run.out);
      // A path that is missing from the document yields null, which fails the comparison with 28
      // and does not throw.
      EXPECT_EQ(document.value(nlohmann::json::json_pointer(k.codeAt), nlohmann::json()), 28);
      EXPECT_EQ(document["flushed"], false);
    }
  }
}

// recover reads the whole container before it changes a byte: with holes on a
// full disk that is a refused allocation, never a fault, and both files stay.
TEST_F(TrackCliFifosDevicesAndFullDisks, RecoverOfASparseContainerOnAFullDiskKeepsBothFiles) {
  const fs::path box = work.Path() / "box";
  const SmallDisk disk(box, 1 << 20);
  if (!disk.Mounted()) {
    GTEST_SKIP() << disk.WhyNot();
  }
  // Made off the small disk, where reading the holes takes no pages, then
  // copied onto it with its holes.
  const fs::path made = work.Path() / "made" / "BGMLink.g1l";
  fs::create_directories(made.parent_path());
  // Four times the size of the small disk, so the container can be there at all just because its
  // holes take no room.
  constexpr std::size_t kSize = 4 << 20;
  { std::ofstream create(made); }
  fs::resize_file(made, kSize);
  const std::wstring madeName = WindowText(made);
  const Bytes stream = ReplacementStream(3000, 3);
  {
    // The block closes the mapping before the files are copied.
    MappedContainer view(PlatformFileSystem(), AccessProfile::ReadStreamFile);
    ASSERT_TRUE(view.OpenAndMap(madeName, [](std::uint64_t) { return true; }).Mapped());
    // Recover needs a sound journal to get as far as reading the container. This one covers a
    // single range of 3000 bytes at offset 4096.
    ASSERT_TRUE(WriteTestJournal(PlatformFileSystem(), JournalPath(madeName), madeName, view,
                                 {{4096, stream.size()}}, {stream.data()})
                    .Succeeded());
  }
  const fs::path container = box / "BGMLink.g1l";
  // --sparse=always keeps the holes; a plain run of zeros would not fit. The quotes keep the shell
  // from splitting the paths.
  const std::string copy = "cp --sparse=always '" + made.string() + "' '" +
                           (made.string() + ".journal") + "' '" + box.string() + "/'";
  ASSERT_EQ(std::system(copy.c_str()), 0);
  // Taken before the run, so that the journal can be compared byte for byte afterwards.
  const Bytes journal = ReadBytes(box / "BGMLink.g1l.journal");
  // Filled last, once both files are in place, so that the next page asked for is refused.
  disk.Fill();
  const BoundedRun run = Run({"recover", Text(container)});
  EXPECT_EQ(run.exitCode, 1);
  // The failure is named as an allocation and not as a read, and the closing line promises that
  // both files are as they were. The checks below hold it to that.
  EXPECT_EQ(SplitLines(run.err),
            (Lines{"FileAllocate Error! " + Text(container) + " " + kNoSpace,
                   "recover failed: " + Text(container) + " and its journal are as they were"}));
  EXPECT_EQ(fs::file_size(container), kSize);
  EXPECT_TRUE(AllZero(container));
  EXPECT_EQ(ReadBytes(box / "BGMLink.g1l.journal"), journal);
}

// The dry run counts what the journal and the backup would take there.
TEST_F(TrackCliFifosDevicesAndFullDisks, ADryRunSaysWhenTheJournalOrBackupWouldNotFit) {
  const fs::path box = work.Path() / "box";
  // The same room as for the real patch: 1 MiB beside the container, against which the dry run
  // must reckon without writing anything.
  const SmallDisk disk(box, ExpectedContainerSize + (1 << 20));
  if (!disk.Mounted()) {
    GTEST_SKIP() << disk.WhyNot();
  }
  const fs::path container = CopyOfReference(box / "BGMLink.g1l");
  const std::string c = Text(container);
  // A whole slot's journal does not fit alone; a small one's does, but not
  // with the backup.
  const struct {
    const char* what;
    std::uint32_t slot;
    std::size_t size;
    bool backup;
  } cases[] = {
      {"slot 70 whole", 70, SlotSize(70), false},
      {"slot 70 whole, with --backup", 70, SlotSize(70), true},
      {"a small file, with --backup", 1, 1000, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const bool backup = row.backup;
    // Leaves one slot file per row. The last row's small file stays after the loop, and the two
    // runs at the end depend on it.
    fs::remove_all(Mods());
    PutStream(row.slot, ReplacementStream(row.size, row.slot));
    const BoundedRun run =
        Run(backup ? std::vector<std::string>{"patch", "--dry-run", "--backup", c, Text(Mods())}
                   : std::vector<std::string>{"patch", "--dry-run", c, Text(Mods())});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const Lines err = SplitLines(run.err);
    // Two lines only: the shortage and the summary. The dry run must not go on to list slots on
    // standard error.
    ASSERT_EQ(err.size(), 2u) << run.err;
    // The journal's size and the free room vary with the slot and the disk, so any digits will do.
    // The backup is a full copy, so its size is given exactly.
    const std::regex room("dry run: the journal \\([0-9,]+ bytes\\)" +
                          std::string(backup ? " and the backup \\(161,697,584 bytes\\)" : "") +
                          " need [0-9,]+ bytes in " + Text(box) +
                          ", but only [0-9,]+ are free there");
    EXPECT_TRUE(std::regex_match(err[0], room)) << err[0];
    EXPECT_EQ(err[1], "dry run failed: " + c + " is unchanged");
    EXPECT_EQ(DifferenceFromReference(container), "");
    EXPECT_EQ(Entries(box), 1u);
  }
  // Uses the small file for slot 1 left by the last row, so it is the backup that makes the total
  // too large.
  const BoundedRun run = Run({"patch", "--dry-run", "--json", "--backup", c, Text(Mods())});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const nlohmann::json document = ParseTrackcliDocument<nlohmann::json>(run.out);
  EXPECT_EQ(document["refusal"]["reason"], "space");
  EXPECT_EQ(document["refusal"]["folder"], Text(box));
  // The JSON gives the backup's size as a number of bytes, without the separators of the message.
  EXPECT_EQ(document["refusal"]["backup"], ExpectedContainerSize);
  // The small file's journal alone fits.
  const BoundedRun alone = Run({"patch", "--dry-run", c, Text(Mods())});
  // The same slot file passes once --backup is left out, which shows that the journal's share was
  // counted separately and not refused outright.
  EXPECT_EQ(alone.exitCode, 0) << alone.err;
  // None of the dry runs left a journal or backup on the disk, whether they were refused or not.
  EXPECT_EQ(Entries(box), 1u);
}

}  // namespace
