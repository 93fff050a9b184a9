/*
 * Builds a container as an interrupted patch would leave it, runs the built tool on it as a
 * separate process, and compares exit code, messages and file bytes with the state before the run.
 * The fixture holds the original, replacement and fully patched bytes in memory, and TearAfter
 * turns them into a journal and a half-copied container on disk. Tests then damage, swap, lock or
 * remove one of these files and run recover, sometimes patch too. The journal has to be made while
 * the container still holds its original bytes, since those are what recover puts back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "JournalBytes.h"
#include "RunProgram.h"
#include "common/FileSystem.h"
#include "common/MappedContainer.h"
#include "common/Utf8.h"
#include "support/OutputText.h"
#include "support/PlatformTestSupport.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "support/TrackcliDocuments.h"
#include "trackcli/Journal.h"

// recover through the built program, beside containers a killed patch tore:
// it either exits 0 with the original or the patched container and no
// journal, or exits 1 with both files byte for byte as they were.

namespace {

namespace fs = std::filesystem;

// 196,731 bytes, so the end falls inside a 4096-byte page. The ranges below cover 300 to 1,299 and
// 70,000 to 119,999, which leaves bytes before, between and after them that no patch touches.
constexpr std::size_t kContainerSize = 3 * 65536 + 123;
// Two ranges as slot starts give them; the second spans many chunks.
const std::vector<JournalRange> kRanges = {{300, 1000}, {70000, 50000}};

// The program's output is UTF-8 and the paths are wide strings, so output is widened before it is
// compared with a path.
std::wstring Text(const std::string& utf8) { return FromUtf8(utf8); }

class RecoverCases : public ::testing::Test {
 protected:
  // The members' own initializers run before this body, so Box() can already use work and
  // fullyPatched can start as a copy of original. The replacements take seeds 7 and 8, apart from
  // the 1 that original uses.
  RecoverCases() {
    fs::create_directories(Box());
    for (std::size_t i = 0; i < kRanges.size(); ++i) {
      patched.push_back(
          Pattern(static_cast<std::size_t>(kRanges[i].length), static_cast<std::uint32_t>(7 + i)));
    }
    fullyPatched = original;
    for (std::size_t i = 0; i < kRanges.size(); ++i) {
      // std::copy does not grow its target, so each range has to end within kContainerSize; the
      // last one ends at 120,000.
      std::copy(patched[i].begin(), patched[i].end(),
                fullyPatched.begin() + static_cast<std::ptrdiff_t>(kRanges[i].offset));
    }
  }

  fs::path Box() const { return work.Path() / "box"; }
  fs::path ContainerFile() const { return Box() / "BGMLink.g1l"; }
  // Spelled out by hand, while the writer and the expected messages use JournalPath(Container()).
  // Both must name the same file, or the checks would look beside the real journal.
  fs::path JournalFile() const { return Box() / "BGMLink.g1l.journal"; }
  std::wstring Container() const { return WindowText(ContainerFile()); }

  // The journal of the patch, made from the original, then the container as
  // a patch killed after `copied` bytes of the second range leaves it.
  void TearAfter(std::size_t copied) {
    // Starts over from the original bytes without a journal, because loops call this again after
    // an earlier round has changed both files. A failed ASSERT below leaves only this function,
    // not the test that called it.
    WriteBytes(ContainerFile(), original);
    fs::remove(JournalFile());
    MappedContainer container(PlatformFileSystem(), AccessProfile::PatchInPlace);
    ASSERT_TRUE(container.OpenAndMap(Container(), [](std::uint64_t) { return true; }).Mapped());
    ASSERT_TRUE(WriteTestJournal(PlatformFileSystem(), JournalPath(Container()), Container(),
                                 container, kRanges, {patched[0].data(), patched[1].data()})
                    .Succeeded());
    // The mapping has to be gone before the file is written again: Windows does not let a file be
    // truncated while a view of it is mapped.
    container.Release();
    Bytes torn = original;
    // The first range is always copied whole, so a tear falls in the second. The literals 300 and
    // 70000 repeat the offsets in kRanges and must change with them.
    std::copy(patched[0].begin(), patched[0].end(), torn.begin() + 300);
    // The copy is clamped to the length of the range, so passing patched[1].size() or more gives
    // the finished patch. With 20,000 the new bytes end at 89,999 and the original ones go on from
    // 90,000.
    std::copy(patched[1].begin(),
              patched[1].begin() + static_cast<std::ptrdiff_t>(std::min(copied, patched[1].size())),
              torn.begin() + 70000);
    WriteBytes(ContainerFile(), torn);
  }

  // Captured output goes to work.Path(), one level above Box(), so it does not show up where a
  // test lists the container's folder.
  ProgramRun Recover() { return RunTrackCliProgram({L"recover", Container()}, work.Path()); }

  // Exit 1, a line that says so, and not one byte of either file changed.
  void ExpectKeptAsTheyWere(const ProgramRun& run, const Bytes& container, const Bytes& journal,
                            const std::wstring& says) {
    // These are EXPECT checks, so one wrong message does not hide whether the files changed. The
    // expected bytes come from the caller, read or built before the run.
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(StartsWith(Text(run.err), JournalPath(Container()) + says)) << run.err;
    EXPECT_NE(Text(run.err).find(L"Both are left as they are"), std::wstring::npos) << run.err;
    EXPECT_EQ(ReadBytes(ContainerFile()), container);
    EXPECT_EQ(ReadBytes(JournalFile()), journal);
  }

  TempFolder work;
  const Bytes original = Pattern(kContainerSize, 1);
  std::vector<Bytes> patched;
  Bytes fullyPatched;
};

// The cuts are chosen for their edges: nothing of the second range copied, one byte, some way in,
// and one byte short of all 50,000. 70000 % 4096 is 368, so the fourth value is 3,728 and the cut
// lands at 73,728, exactly on a 4096-byte boundary.
TEST_F(RecoverCases, ATornContainerIsRestoredWhereverTheCopyWasCut) {
  for (const std::size_t copied : {std::size_t{0}, std::size_t{1}, std::size_t{4000},
                                   std::size_t{4096 - 70000 % 4096}, std::size_t{49999}}) {
    SCOPED_TRACE(copied);
    TearAfter(copied);
    const ProgramRun run = Recover();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The count covers both ranges in full, 1,000 + 50,000 bytes, however little of the second had
    // been copied.
    EXPECT_TRUE(StartsWith(Text(run.out), L"restored 2 ranges (51,000 bytes) of ")) << run.out;
    EXPECT_EQ(ReadBytes(ContainerFile()), original);
    EXPECT_FALSE(fs::exists(JournalFile()));
  }
}

TEST_F(RecoverCases, ADamagedJournalKeepsBothFilesAsTheyWere) {
  TearAfter(20000);
  const Bytes torn = ReadBytes(ContainerFile());
  const Bytes whole = ReadBytes(JournalFile());
  // The saved original bytes of both ranges are the tail of the journal, 51,000 in all. Everything
  // before this index is the head, whose checksum ends at data - 1.
  const std::size_t data = whole.size() - 51000;
  // Works on a copy, so whole stays intact and each case carries exactly one flipped bit.
  const auto flipped = [&](std::size_t at) {
    Bytes bytes = whole;
    bytes[at] ^= std::byte{0x08};
    return bytes;
  };
  const auto cut = [&](std::size_t size) {
    return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
  };
  Bytes extended = whole;
  extended.push_back(std::byte{0});
  // The offsets follow the journal's layout: a 48-byte header, then 24 bytes for each range with
  // offset, length and checksum 8 bytes apart, then the chunk checksums. With two ranges these
  // start at 96, so 48 + 48 + 40 falls among them. A change to the format or to the number of
  // ranges moves these positions.
  const struct {
    const char* what;
    Bytes journal;
  } cases[] = {
      {"a bit of the complete mark", flipped(3)},
      {"a bit of the version", flipped(8)},
      {"a bit of the range count", flipped(16)},
      {"a bit of the container size", flipped(24)},
      {"a bit of the outside checksum", flipped(32)},
      {"a bit of a range's offset", flipped(48)},
      {"a bit of a range's length", flipped(48 + 24 + 8)},
      {"a bit of a range's checksum", flipped(48 + 16)},
      {"a bit of a chunk checksum", flipped(48 + 48 + 40)},
      {"a bit of the head checksum", flipped(data - 1)},
      {"a bit of the first original byte", flipped(data)},
      {"a bit of the last original byte", flipped(whole.size() - 1)},
      {"cut by one byte", cut(whole.size() - 1)},
      {"cut in half", cut(whole.size() / 2)},
      {"cut to its header", cut(48)},
      {"one byte longer", extended},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the journal is written anew for each case. The container is not, since every refusal
    // must leave it torn, and the next case relies on that.
    WriteBytes(JournalFile(), c.journal);
    ExpectKeptAsTheyWere(Recover(), torn, c.journal, L" is damaged: ");
    // Nor does a patch go on over it.
    const ProgramRun patch =
        RunTrackCliProgram({L"patch", Container(), WindowText(work.Path())}, work.Path());
    EXPECT_EQ(patch.exitCode, 1);
    EXPECT_EQ(ReadBytes(ContainerFile()), torn);
  }
}

// A journal belongs to one container, and recover has to notice when the bytes around or inside
// the ranges are not the ones it was made from.
TEST_F(RecoverCases, AJournalBesideAnotherCopyOfTheContainerIsNotApplied) {
  TearAfter(20000);
  const Bytes journal = ReadBytes(JournalFile());
  // The same size and the same header: another byte only far inside.
  for (const std::size_t at : {std::size_t{150000}, kContainerSize - 1, std::size_t{0}}) {
    SCOPED_TRACE(at);
    Bytes other = ReadBytes(ContainerFile());
    other[at] ^= std::byte{0x01};
    WriteBytes(ContainerFile(), other);
    ExpectKeptAsTheyWere(Recover(), other, journal, L" does not fit ");
    // Flipping the same bit again undoes the change, so the next position is tried against the
    // torn container with no other difference.
    other[at] ^= std::byte{0x01};
    WriteBytes(ContainerFile(), other);
  }
  // Changed inside the ranges where no copy was: no patch leaves that.
  Bytes scribbled = ReadBytes(ContainerFile());
  // TearAfter(20000) stopped at 90,000, so both bytes lie in the part of the second range that
  // still held original data.
  scribbled[100000] ^= std::byte{0x01};
  scribbled[110000] ^= std::byte{0x01};
  WriteBytes(ContainerFile(), scribbled);
  ExpectKeptAsTheyWere(Recover(), scribbled, journal, L" does not fit ");
}

TEST_F(RecoverCases, AFinishedPatchWhoseJournalWasLeftStaysPatched) {
  // The whole second range is copied, so only the removal of the journal was left to do. Putting
  // the original back here would undo a complete patch.
  TearAfter(patched[1].size());
  ASSERT_EQ(ReadBytes(ContainerFile()), fullyPatched);
  const ProgramRun run = Recover();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(StartsWith(Text(run.out), L"the patch recorded in ")) << run.out;
  EXPECT_EQ(ReadBytes(ContainerFile()), fullyPatched);
  EXPECT_FALSE(fs::exists(JournalFile()));
}

TEST_F(RecoverCases, ACutOffJournalAndACutOffBackupAreRemoved) {
  WriteBytes(ContainerFile(), original);
  // Seven bytes end before the version field at offset 8. Such a journal counts as cut off and is
  // removed with exit 0, while one cut to its 48-byte header counts as damaged and is kept.
  WriteBytes(JournalFile(), AsciiBytes("tkjourn"));
  const fs::path partial = Box() / "BGMLink.g1l.bak.partial";
  WriteBytes(partial, Bytes(100, std::byte{1}));
  const ProgramRun run = Recover();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes(ContainerFile()), original);
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(Box())) {
    left.push_back(entry.path().filename());
  }
  // Comparing the whole listing also catches any extra file recover might leave behind.
  EXPECT_EQ(left, std::vector<fs::path>{"BGMLink.g1l"});
}

TEST_F(RecoverCases, AMissingContainerIsAFailureNotNothingToDo) {
  // The fixture creates only the folder, so there is no container and no journal at this point.
  const ProgramRun run = Recover();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(StartsWith(Text(run.err), L"FileOpen Error! " + Container())) << run.err;
}

TEST_F(RecoverCases, AContainerInUseIsSaidToBeInUse) {
  TearAfter(20000);
  const Bytes torn = ReadBytes(ContainerFile());
  const Bytes journal = ReadBytes(JournalFile());
  // Taken after both files are read, because the container cannot be read on Windows while it is
  // held. The journal is not held and can still be compared inside the loop.
  auto holder = HoldExclusively(ContainerFile());
  for (const std::vector<std::wstring>& command :
       {std::vector<std::wstring>{L"recover", Container()},
        std::vector<std::wstring>{L"patch", Container(), WindowText(work.Path())}}) {
    const ProgramRun run = RunTrackCliProgram(command, work.Path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(StartsWith(Text(run.err), Container() + L" is in use by another program ("))
        << run.err;
    // Running recover would not help while another program holds the file, so the message must not
    // suggest it.
    EXPECT_EQ(Text(run.err).find(L"run trackcli recover"), std::wstring::npos) << run.err;
    EXPECT_EQ(ReadBytes(JournalFile()), journal);
  }
  holder.reset();  // Windows lets nobody read a file held without sharing
  EXPECT_EQ(ReadBytes(ContainerFile()), torn);
}

TEST_F(RecoverCases, AnyNameOfTheContainerFindsItsJournal) {
  TearAfter(20000);
  // The link lies outside Box() and has another name, so a journal path formed from the link's own
  // name would find nothing. Both commands have to follow it to the container first.
  const fs::path link = work.Path() / "link.g1l";
  std::error_code error;
  fs::create_symlink(ContainerFile(), link, error);
  // Creating a symbolic link can need a privilege, on Windows for instance, so a refusal skips the
  // test instead of failing it.
  if (error) {
    GTEST_SKIP() << "no symbolic links here: " << error.message();
  }
  const ProgramRun patch =
      RunTrackCliProgram({L"patch", WindowText(link), WindowText(work.Path())}, work.Path());
  EXPECT_EQ(patch.exitCode, 1);
  EXPECT_TRUE(StartsWith(Text(patch.err), JournalPath(Container()) + L": an earlier patch"))
      << patch.err;
  const ProgramRun run = RunTrackCliProgram({L"recover", WindowText(link)}, work.Path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes(ContainerFile()), original);
  EXPECT_FALSE(fs::exists(JournalFile()));
}

// The document answers what a script asks most: was the container put back,
// or what stopped recover; the files end as they do without --json, and the
// lines that need a hand still go to standard error.
TEST_F(RecoverCases, TheDocumentSaysWhatRecoverFoundAndPutBack) {
  using Json = nlohmann::json;
  const std::string container = ToUtf8(Container());
  const std::string journal = ToUtf8(JournalPath(Container()));
  const fs::path partial = Box() / "BGMLink.g1l.bak.partial";
  // Lives outside the table because the hold must outlast make() and last until the program has
  // ended.
  std::unique_ptr<ExclusiveHolder> holder;
  const struct {
    const char* name;
    std::function<void()> make;
    int exitCode;
    // Null stands for a run that reached no finding, as when the container cannot be opened.
    Json found;
    Json journals;     // each judged: found, ranges and bytes put back
    std::wstring err;  // how standard error starts
    bool journalStays;
  } cases[] = {
      {"no journal", [&] { WriteBytes(ContainerFile(), original); }, 0, "none", Json::array(), L"",
       false},
      {"cut off, beside a cut-off backup",
       [&] {
         WriteBytes(ContainerFile(), original);
         WriteBytes(JournalFile(), AsciiBytes("tkjourn"));
         WriteBytes(partial, Bytes(100, std::byte{1}));
       },
       0,
       "cut-off",
       {{journal, "cut-off", 0, 0}},
       L"",
       false},
      {"torn",
       [&] { TearAfter(4000); },
       0,
       "put-back",
       {{journal, "put-back", 2, 51000}},
       L"",
       false},
      {"finished",
       [&] { TearAfter(patched[1].size()); },
       0,
       "finished",
       {{journal, "finished", 0, 0}},
       L"",
       false},
      {"damaged",
       [&] {
         TearAfter(20000);
         Bytes bytes = ReadBytes(JournalFile());
         bytes[16] ^= std::byte{0x08};
         WriteBytes(JournalFile(), bytes);
       },
       1,
       "damaged",
       {{journal, "damaged", 0, 0}},
       JournalPath(Container()) + L" is damaged: ",
       true},
      {"another copy",
       [&] {
         TearAfter(20000);
         Bytes other = ReadBytes(ContainerFile());
         other[150000] ^= std::byte{0x01};
         WriteBytes(ContainerFile(), other);
       },
       1,
       "not-this-container",
       {{journal, "not-this-container", 0, 0}},
       JournalPath(Container()) + L" does not fit ",
       true},
      {"in use",
       [&] {
         TearAfter(20000);
         holder = HoldExclusively(ContainerFile());
       },
       1, "in-use", Json::array(), Container() + L" is in use by another program (", true},
      {"no container", [&] { fs::remove(ContainerFile()); }, 1, nullptr, Json::array(),
       L"FileOpen Error! " + Container(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases share one folder, and the damaged, foreign and in-use ones leave their journal behind.
    fs::remove(JournalFile());
    c.make();
    const Bytes journalBefore = fs::exists(JournalFile()) ? ReadBytes(JournalFile()) : Bytes();
    const ProgramRun run = RunTrackCliProgram({L"recover", L"--json", Container()}, work.Path());
    // Released right after the run, before anything below reads the container or the next case
    // writes it.
    holder.reset();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(StartsWith(Text(run.err), c.err)) << run.err;
    // An empty prefix fits any text, so silence needs its own check.
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    }
    const Json document = ParseTrackcliDocument<Json>(run.out);
    EXPECT_EQ(document["command"], "recover");
    EXPECT_EQ(document["container"], container);
    EXPECT_EQ(document["exit_status"], run.exitCode);
    EXPECT_EQ(document["found"], c.found) << run.out;
    Json journals = Json::array();
    std::uint64_t ranges = 0;
    std::uint64_t bytes = 0;
    for (const Json& judged : document["journals"]) {
      // Four values make a JSON array; nlohmann would take a two-element list starting with a
      // string for a key and value only when pushing to an object.
      journals.push_back(
          {judged["file"], judged["found"], judged["ranges_put_back"], judged["bytes_put_back"]});
      ranges += judged["ranges_put_back"].get<std::uint64_t>();
      bytes += judged["bytes_put_back"].get<std::uint64_t>();
      // Runs only for journals that were judged, so the in-use and missing-container cases, whose
      // list is empty, do not reach it.
      EXPECT_EQ(judged["why"].is_string(), c.exitCode == 1) << judged;
    }
    EXPECT_EQ(journals, c.journals) << run.out;
    // The totals must equal the sums over the journals; for the torn case that is 2 ranges and
    // 51,000 bytes.
    EXPECT_EQ(document["ranges_put_back"], ranges);
    EXPECT_EQ(document["bytes_put_back"], bytes);
    // A damaged or foreign journal also exits 1 but is explained by its "why", so failures stays
    // empty for it. Only a container that could not be opened or used is listed there.
    EXPECT_EQ(document["failures"].empty(), c.found != "in-use" && !c.found.is_null());
    if (c.found == "in-use") {
      EXPECT_EQ(document["failures"][0]["file"], container);
    }
    EXPECT_EQ(document["removed_partial_backup"], fs::exists(partial) || c.found != "cut-off"
                                                      ? Json(nullptr)
                                                      : Json(container + ".bak.partial"));
    EXPECT_EQ(fs::exists(JournalFile()), c.journalStays);
    if (c.journalStays) {
      EXPECT_EQ(ReadBytes(JournalFile()), journalBefore);
    }
    if (c.found == "put-back") {
      EXPECT_EQ(ReadBytes(ContainerFile()), original);
    }
  }
}

}  // namespace
