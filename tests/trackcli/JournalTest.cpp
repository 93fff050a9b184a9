/*
 * Writes real journals and containers in a temporary folder and checks how a journal is written,
 * judged, applied and removed. The fixture's helpers build on each other: Write makes the journal
 * from the untouched container, PatchRanges copies the new bytes in, ReadState judges the two
 * files together, and Recover puts the old bytes back. Write must come before PatchRanges, which
 * takes its bytes from the replacements kept in the fixture. Other tests wrap the file system to
 * fail a chosen call, to change a file just before a call, or to look at the log of calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include "JournalBytes.h"
#include "common/LibraryException.h"
#include "common/MappedContainer.h"
#include "common/SystemError.h"
#include "common/Utf8.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/PlatformTestSupport.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "trackcli/Journal.h"
#include "trackcli/OpenedFile.h"

namespace {

namespace fs = std::filesystem;
using Call = FaultInjectingFileSystem::Call;
using Ranges = std::vector<JournalRange>;

// Sixteen chunks of 4096 bytes. The last of kRanges, 65436 plus 100, ends exactly here, so that
// nothing follows it.
constexpr std::size_t kContainerSize = 65536;
// Handed to the injected faults and expected back unchanged in the reported failure.
constexpr SystemErrorCode kInjectedCode = 112;

// Four ranges as a patch makes them: slot starts, one empty, one at the end.
const Ranges kRanges = {{300, 1000}, {5000, 4096}, {20000, 0}, {65436, 100}};

// The new bytes of each range, different from the original and each other.
std::vector<Bytes> Replacements(const Ranges& ranges) {
  std::vector<Bytes> bytes;
  // An empty range still gets an entry, so that replacements[i] keeps belonging to ranges[i].
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    bytes.push_back(
        Pattern(static_cast<std::size_t>(ranges[i].length), static_cast<std::uint32_t>(100 + i)));
  }
  return bytes;
}

// The wide strings are compared as UTF-8, which gtest prints readably. The ASSERT leaves only this
// helper, before the empty optional would be read; the calling test runs on.
void ExpectFailure(const std::optional<SystemCallFailure>& failure, const std::wstring& operation,
                   const std::wstring& path, SystemErrorCode code) {
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(ToUtf8(failure->operation), ToUtf8(operation));
  EXPECT_EQ(ToUtf8(failure->path), ToUtf8(path));
  EXPECT_EQ(failure->code, code);
}

// Gives each test a fresh folder holding an unpatched container. gtest builds a new fixture for
// every test, so no journal or replacement bytes carry over from one to the next.
class JournalTest : public ::testing::Test {
 protected:
  // The members stand at the end of the class but are initialized before this body runs, so folder
  // and original are ready here.
  JournalTest() { WriteBytes(ContainerFile(), original); }

  fs::path ContainerFile() const { return folder.Path() / fs::path(u8"音乐.g1l"); }
  // Spells the name out instead of asking JournalPath, so the tests notice if the two ever
  // disagree. The characters outside ASCII also put the path conversions to work.
  fs::path JournalOnDisk() const { return folder.Path() / fs::path(u8"音乐.g1l.journal"); }
  std::wstring Container() const { return WindowText(ContainerFile()); }
  std::wstring Journal() const { return JournalPath(Container()); }

  // Writes the journal from the container's bytes on disk.
  JournalWriteResult Write(FileSystem& fileSystem, const Ranges& ranges = kRanges) {
    // The container is opened and mapped through the platform file system whatever was passed in,
    // so the injected faults and the log concern only the calls the journal writer makes.
    MappedContainer container(PlatformFileSystem(), AccessProfile::ReadStreamFile);
    Map(container);
    // Kept in the fixture because PatchRanges must later copy the very bytes whose checksums the
    // journal holds; with others, a chunk would match neither its old nor its new checksum. The
    // sources point into these vectors, which must therefore not change before the write returns.
    replacements = Replacements(ranges);
    std::vector<const std::byte*> sources;
    for (const Bytes& bytes : replacements) {
      sources.push_back(bytes.data());
    }
    return WriteTestJournal(fileSystem, Journal(), Container(), container, ranges, sources);
  }

  // Needs a folder without a journal, since an existing one makes the write fail.
  void WriteFine(const Ranges& ranges = kRanges) {
    const JournalWriteResult written = Write(PlatformFileSystem(), ranges);
    ASSERT_TRUE(written.Succeeded());
  }

  // Reads the journal against the container on disk.
  JournalState ReadState(RangeContents* contents = nullptr) {
    // Opened anew on each call, so the judgement sees what the test last wrote to the disk.
    OpenedFile container(PlatformFileSystem());
    Open(container, AccessProfile::ReadStreamFile);
    JournalFile journal(PlatformFileSystem());
    // Read returns a value only when a file could not be read. A missing, cut-off, damaged or
    // foreign journal is no failure here but shows in State.
    EXPECT_FALSE(journal.Read(Journal(), Container(), container));
    if (contents != nullptr) {
      *contents = journal.Contents();
    }
    return journal.State();
  }

  // Reads the journal and puts the container's original bytes back from it,
  // as recover does.
  void Recover(const Ranges& ranges = kRanges) {
    OpenedFile container(PlatformFileSystem());
    // PutBack writes through this same open file, so it needs write access from the start, before
    // the journal is judged against it.
    Open(container, AccessProfile::PatchInPlace);
    JournalFile journal(PlatformFileSystem());
    // These two ASSERTs guard PutBack, which is to be tried only after a Read that found the
    // journal complete.
    ASSERT_FALSE(journal.Read(Journal(), Container(), container));
    ASSERT_EQ(journal.State(), JournalState::Complete) << ToUtf8(journal.Why());
    EXPECT_EQ(journal.Ranges(), ranges);
    PutBackProgress done;
    EXPECT_FALSE(journal.PutBack(container, done).has_value());
    // Each byte counted once, the torn chunk written first too.
    std::uint64_t bytes = 0;
    // The total covers whole ranges, whether or not a patch had reached them. For kRanges that is
    // 1000 + 4096 + 0 + 100 = 5196 bytes in 4 ranges, the empty one included.
    for (const JournalRange& range : ranges) {
      bytes += range.length;
    }
    EXPECT_EQ(done.ranges, ranges.size());
    EXPECT_EQ(done.bytes, bytes);
    EXPECT_FALSE(PlatformFileSystem().FlushFile(container.Handle()).Failed());
  }

  // Writes the first `bytes` of each range's new bytes into the container,
  // as a patch cut off there would have.
  void PatchRanges(const Ranges& ranges, std::uint64_t bytes = ~std::uint64_t{0}) {
    MappedContainer container(PlatformFileSystem(), AccessProfile::PatchInPlace);
    Map(container);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      // The default limit is the largest 64-bit value, so the range's own length wins. With a
      // limit of 500, the range at 300 gets new bytes at 300 to 799 and keeps the old ones from
      // 800 to 1299.
      const auto length = static_cast<std::size_t>(std::min(bytes, ranges[i].length));
      // An empty vector's data() may be null, and memcpy must not be given a null pointer even for
      // zero bytes.
      if (length == 0) {
        continue;
      }
      std::memcpy(container.View() + static_cast<std::size_t>(ranges[i].offset),
                  replacements[i].data(), length);
    }
    EXPECT_FALSE(container.Flush().Failed());
  }

  // Returns void and fills its argument because the ASSERT macros of gtest can only be used in
  // functions that return nothing. Map does the same.
  void Open(OpenedFile& container, AccessProfile profile) {
    ASSERT_FALSE(container.Open(Container(), profile).Failed());
  }

  // The three steps build on each other: the mapping needs the open file, and View can be used
  // only once the last has succeeded.
  void Map(MappedContainer& container) {
    ASSERT_FALSE(container.Open(Container()).Failed());
    ASSERT_FALSE(container.CreateMapping().Failed());
    ASSERT_FALSE(container.MapView().Failed());
  }

  TempFolder folder;
  // What the container must equal again after each recovery. It is const, so a test that needs
  // other bytes has to change a copy.
  const Bytes original = Pattern(kContainerSize, 1);
  std::vector<Bytes> replacements;
};

TEST_F(JournalTest, TheFileHoldsTheDocumentedLayout) {
  WriteFine();
  // The expected bytes are built by a helper apart from the writer, so a change of layout on one
  // side alone shows up here. JournalFileSize must then predict the same length from the ranges
  // alone.
  EXPECT_EQ(ReadBytes(JournalOnDisk()), Format2Journal(original, kRanges, replacements));
  EXPECT_EQ(JournalFileSize(kRanges), fs::file_size(JournalOnDisk()));
}

TEST_F(JournalTest, RecoverPutsBackTheOriginalBytesOfAPatch) {
  WriteFine();
  RangeContents contents;
  EXPECT_EQ(ReadState(&contents), JournalState::Complete);
  // Nothing is patched yet, so every chunk must still match its old checksum.
  EXPECT_EQ(contents.original, contents.chunks);
  // Two of the ranges are patched whole and the last is not, as when a patch stops between two
  // ranges. Each chunk is then plainly old or new, so the journal stays Complete without counting
  // as fully patched.
  PatchRanges({kRanges[0], kRanges[1]});
  EXPECT_EQ(ReadState(&contents), JournalState::Complete);
  EXPECT_FALSE(contents.FullyPatched());
  Recover();
  EXPECT_EQ(ReadBytes(ContainerFile()), original);
  EXPECT_FALSE(RemoveJournal(PlatformFileSystem(), Journal()).has_value());
  EXPECT_FALSE(fs::exists(JournalOnDisk()));
  // Once removed, the journal reads as Missing, the same as if there had never been one.
  EXPECT_EQ(ReadState(), JournalState::Missing);
}

TEST_F(JournalTest, AFinishedPatchIsToldApartFromAPartOne) {
  WriteFine();
  PatchRanges(kRanges);
  RangeContents contents;
  EXPECT_EQ(ReadState(&contents), JournalState::Complete);
  EXPECT_TRUE(contents.FullyPatched());
  // 300..1300 spans chunks 0, 4096..9096 spans 1 and 2, 65436..65536 is one.
  EXPECT_EQ(contents.chunks, 4u);
  EXPECT_EQ(contents.neither, 0u);
}

TEST_F(JournalTest, OneChunkCutOffHalfWayIsUndoneButTwoAreSomethingElse) {
  WriteFine();
  // A copy cut off in the middle of the first range's only chunk.
  PatchRanges({kRanges[0]}, 500);
  RangeContents contents;
  EXPECT_EQ(ReadState(&contents), JournalState::Complete);
  // The chunk now starts with 500 new bytes and ends with 500 old ones, so neither checksum fits.
  // One such chunk is accepted as the place where the copying stopped.
  EXPECT_EQ(contents.neither, 1u);
  Recover();
  EXPECT_EQ(ReadBytes(ContainerFile()), original);
  Recover();  // and again, as after a cut-off recover
  EXPECT_EQ(ReadBytes(ContainerFile()), original);

  // Half of two ranges: no patch leaves that.
  PatchRanges({kRanges[0], kRanges[1]}, 500);
  EXPECT_EQ(ReadState(&contents), JournalState::ForeignContainer);
  // The first 500 bytes of each range are new, which tears the piece at 300 and the one at 5000.
  // Two torn chunks make the container foreign, so the journal is not applied to it.
  EXPECT_EQ(contents.neither, 2u);
}

TEST_F(JournalTest, AJournalCutOffBeforeItsMarkIsCutOffWhereverItEnds) {
  WriteFine();
  Bytes whole = ReadBytes(JournalOnDisk());
  // Replaces the mark of a finished journal with the one it carries while being written; the rest
  // stays valid. That mark alone makes the cuts below count as cut off rather than damaged.
  std::memcpy(whole.data(), "tkjournl", 8);
  // Takes the three ranges' bytes off the end, which leaves the offset where the first of them
  // starts.
  const std::size_t head = whole.size() - 1000 - 4096 - 100;
  // The cuts fall on both sides of the borders: 47 and 48 around the end of the header, 100 inside
  // the range table, head - 1 just short of the head's last byte, and head + 2000 inside the
  // second range's bytes. The last one cuts nothing: a whole journal without its final mark is
  // still cut off.
  const std::size_t cuts[] = {
      0, 3, 8, 47, 48, 100, head - 1, head, head + 2000, whole.size() - 1, whole.size()};
  for (const std::size_t cut : cuts) {
    SCOPED_TRACE(cut);
    WriteBytes(JournalOnDisk(), Slice(whole, 0, cut));
    EXPECT_EQ(ReadState(), JournalState::CutOff);
  }
  // Nothing of it on the disk yet but zeros, after a power cut.
  WriteBytes(JournalOnDisk(), Bytes(whole.size(), std::byte{0}));
  EXPECT_EQ(ReadState(), JournalState::CutOff);
  // Never marked complete, yet the container changed: not a cut-off write.
  WriteBytes(JournalOnDisk(), whole);
  // Ten new bytes are enough. A container may be changed only after its journal is marked, so a
  // changed one contradicts the writing mark.
  PatchRanges({kRanges[0]}, 10);
  EXPECT_EQ(ReadState(), JournalState::Damaged);
}

TEST_F(JournalTest, AMarkedJournalThatIsCutOrGrownIsDamaged) {
  WriteFine();
  const Bytes whole = ReadBytes(JournalOnDisk());
  // Some of the same cuts as for the unmarked journal, with the opposite verdict: the final mark
  // promises a whole file. Taking off 5196 bytes leaves the head intact and removes just the
  // ranges' bytes.
  for (const std::size_t cut :
       {std::size_t{8}, std::size_t{47}, std::size_t{100}, whole.size() - 5196, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    WriteBytes(JournalOnDisk(), Slice(whole, 0, cut));
    EXPECT_EQ(ReadState(), JournalState::Damaged);
  }
  // The length must match exactly, so even one zero byte too many at the end is damage.
  Bytes longer = whole;
  longer.push_back(std::byte{0});
  WriteBytes(JournalOnDisk(), longer);
  EXPECT_EQ(ReadState(), JournalState::Damaged);
}

TEST_F(JournalTest, AnyFlippedBitOfAMarkedJournalIsDamage) {
  WriteFine();
  const Bytes whole = ReadBytes(JournalOnDisk());
  const std::size_t table = 48;
  // Each of the four table entries takes 24 bytes, so the checksums of the new bytes start at 48 +
  // 96 = 144.
  const std::size_t chunks = table + 24 * kRanges.size();
  const std::size_t data = whole.size() - 1000 - 4096 - 100;
  const struct {
    const char* where;
    std::size_t at;
  } cases[] = {
      {"mark", 0},
      {"mark's last byte", 7},
      {"version", 8},
      {"chunk size", 12},
      {"range count", 16},
      {"container size", 24},
      {"outside checksum", 32},
      {"reserved", 40},
      {"range offset", table},
      {"range length", table + 8},
      {"range checksum", table + 16},
      {"new-bytes checksum", chunks},
      {"head checksum", data - 1},
      {"first data byte", data},
      {"last data byte", whole.size() - 1},
  };
  for (const auto& c : cases) {
    // Tries the lowest and the highest bit of the byte. A flip in the mark itself must also give
    // Damaged and not be taken for a journal still being written.
    for (const std::byte bit : {std::byte{0x01}, std::byte{0x80}}) {
      SCOPED_TRACE(c.where);
      Bytes garbled = whole;
      garbled[c.at] ^= bit;
      WriteBytes(JournalOnDisk(), garbled);
      EXPECT_EQ(ReadState(), JournalState::Damaged);
    }
  }
}

TEST_F(JournalTest, AJournalOfAnotherContainerIsForeign) {
  Bytes longer = original;
  longer.push_back(std::byte{0});
  // Changes one bit of a copy. The offsets used below lie outside the ranges, where a patch writes
  // nothing: 1300 is the first byte after 300 + 1000, and 65435 the last before the range at
  // 65436.
  const auto changedAt = [&](std::size_t at) {
    Bytes bytes = original;
    bytes[at] ^= std::byte{0x01};
    return bytes;
  };
  const struct {
    const char* what;
    Bytes container;
  } cases[] = {
      {"one byte longer", longer},
      {"another first byte", changedAt(0)},
      {"another byte right after the first range", changedAt(1300)},
      // Two copies of a game share their header: every byte counts.
      {"another byte far from any header", changedAt(40000)},
      {"another last byte", changedAt(kContainerSize - 101)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The journal of the previous case has to go first, since a new one is never written over it.
    // The original container must then be back before WriteFine, which takes its checksums from
    // the disk.
    fs::remove(JournalOnDisk());
    WriteBytes(ContainerFile(), original);
    WriteFine();
    WriteBytes(ContainerFile(), c.container);
    EXPECT_EQ(ReadState(), JournalState::ForeignContainer);
  }
}

TEST_F(JournalTest, AJournalOfTheFirstFormatIsStillRecovered) {
  const Ranges ranges = {{300, 1000}, {5000, 4096}};
  WriteBytes(JournalOnDisk(), Format1Journal(original, ranges));
  replacements = Replacements(ranges);
  // Tears both ranges after 700 bytes. In the newer format two torn chunks would make the
  // container foreign; here the journal is Complete all the same.
  PatchRanges(ranges, 700);
  RangeContents contents;
  EXPECT_EQ(ReadState(&contents), JournalState::Complete);
  // A journal of this format does not tell how far the patch got, so the counts in contents must
  // not be relied on.
  EXPECT_FALSE(contents.known);
  Recover(ranges);
  EXPECT_EQ(ReadBytes(ContainerFile()), original);

  // Damaged, cut off or of another container: kept, never applied.
  const Bytes whole = Format1Journal(original, ranges);
  Bytes garbled = whole;
  garbled[200] ^= std::byte{0x04};
  // This format has no cut-off state: even the piece of 8 bytes is Damaged.
  for (const Bytes& bytes : {garbled, Slice(whole, 0, whole.size() - 1), Slice(whole, 0, 8)}) {
    WriteBytes(JournalOnDisk(), bytes);
    EXPECT_EQ(ReadState(), JournalState::Damaged);
  }
  WriteBytes(JournalOnDisk(), whole);
  Bytes other = original;
  // Byte 100 lies before the first range at 300, so no patch from this journal could have changed
  // it.
  other[100] ^= std::byte{0x01};
  WriteBytes(ContainerFile(), other);
  EXPECT_EQ(ReadState(), JournalState::ForeignContainer);
}

TEST_F(JournalTest, RangesOutsideTheContainerOrOutOfOrderAreRefusedBeforeAnythingIsWritten) {
  // In turn: a start right at the end; 65000 + 537 = 65537, one byte too far; an offset whose sum
  // with the length wraps round to 1, which a plain comparison of the end would let through;
  // ranges in falling order; and an overlap of one byte, as 300 + 100 = 400 lies beyond 399.
  const Ranges cases[] = {
      {{kContainerSize, 1}},
      {{0, 10}, {kContainerSize - 536, 537}},
      {{std::numeric_limits<std::uint64_t>::max(), 2}},
      {{5000, 10}, {300, 10}},
      {{300, 100}, {399, 10}},
  };
  for (const Ranges& ranges : cases) {
    FaultInjectingFileSystem files(PlatformFileSystem());
    std::vector<const std::byte*> sources(ranges.size(), original.data());
    MappedContainer container(PlatformFileSystem(), AccessProfile::ReadStreamFile);
    Map(container);
    EXPECT_THROW(WriteTestJournal(files, Journal(), Container(), container, ranges, sources),
                 RangeError);
    // Not a single call may have reached the file system, so the ranges are checked before the
    // journal is created.
    EXPECT_TRUE(files.Log().empty());
    EXPECT_FALSE(fs::exists(JournalOnDisk()));
  }
}

TEST_F(JournalTest, AnExistingJournalIsNeverOverwritten) {
  const Bytes earlier = AsciiBytes("a journal of an earlier patch");
  WriteBytes(JournalOnDisk(), earlier);
  NativeHandle unused = 0;
  // Tries to create the file once just to learn which code this platform gives for an existing
  // one. The call fails, so there is no handle to close.
  const SystemErrorCode existsCode = PlatformFileSystem().CreateNew(Journal(), unused).ErrorCode();
  ASSERT_NE(existsCode, 0u);

  FaultInjectingFileSystem files(PlatformFileSystem());
  const JournalWriteResult written = Write(files);
  ExpectFailure(written.failure, kFileCreateError, Journal(), existsCode);
  EXPECT_FALSE(written.removalFailure.has_value());
  // The container is read for the checksums; nothing else is touched.
  std::vector<std::string> calls = files.Log();
  std::erase(calls, "ReadAt");
  // No RemoveFile may follow: the failure cleanup must not delete a journal this write did not
  // create.
  EXPECT_EQ(calls, std::vector<std::string>{"CreateNew failed"});
  EXPECT_EQ(ReadBytes(JournalOnDisk()), earlier);
}

TEST_F(JournalTest, AFailedWriteOrFlushLeavesNoJournalBehind) {
  // The cases follow the order of a write: room for the head, the ranges' bytes, the head, a
  // flush, the mark, a second flush, the close, and the flush of the folder. The flush before the
  // mark keeps a marked journal from reaching the disk ahead of the bytes it vouches for.
  const struct {
    const char* step;
    Call call;
    // Counts only calls of the same kind. The last range is write 4: one for the head, then one
    // for each of the three ranges that hold bytes.
    int nth;
    const wchar_t* operation;
  } cases[] = {
      {"room for the head", Call::Write, 1, kFileWriteError},
      {"first range", Call::Write, 2, kFileWriteError},
      // The empty range makes no write.
      {"last range", Call::Write, 4, kFileWriteError},
      {"head, behind the writing mark", Call::WriteAt, 1, kFileWriteError},
      {"flush before the mark", Call::FlushFile, 1, kFlushFileBuffersError},
      {"mark", Call::WriteAt, 2, kFileWriteError},
      {"flush of the mark", Call::FlushFile, 2, kFlushFileBuffersError},
      // A close can be the first to tell that the data did not reach the disk.
      {"close", Call::CloseFile, 1, kFileWriteError},
      {"folder", Call::FlushFolder, 1, kFlushFileBuffersError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    FaultInjectingFileSystem files(PlatformFileSystem());
    files.FailCall(c.call, c.nth, kInjectedCode);
    const JournalWriteResult written = Write(files);
    ExpectFailure(written.failure, c.operation, Journal(), kInjectedCode);
    EXPECT_FALSE(written.removalFailure.has_value());
    EXPECT_FALSE(fs::exists(JournalOnDisk()));
    // No handle may stay open, even when the close itself is the call that failed.
    EXPECT_TRUE(files.Outstanding().empty());
    // Closed first: Windows removes no file that is still open.
    const auto& log = files.Log();
    const auto closed = std::find_if(log.begin(), log.end(), [](const std::string& entry) {
      // Compares only the start of the entry, since a failed call is logged with more text behind
      // it.
      return entry.rfind("CloseFile f1", 0) == 0;
    });
    ASSERT_NE(closed, log.end());
    // Searches from the close onwards, so a removal logged before it would not count.
    EXPECT_NE(std::find(closed, log.end(), "RemoveFile"), log.end());
  }
}

TEST_F(JournalTest, AJournalThatCannotBeRemovedIsReportedWithTheFailure) {
  FaultInjectingFileSystem files(PlatformFileSystem());
  // The write of the first range fails, and so does the removal meant to clean up after it. Both
  // must be reported, each with its own code, because the journal is still on the disk.
  files.FailCall(Call::Write, 2, kInjectedCode);
  files.FailCall(Call::RemoveFile, 1, 5);
  const JournalWriteResult written = Write(files);
  ExpectFailure(written.failure, kFileWriteError, Journal(), kInjectedCode);
  ExpectFailure(written.removalFailure, kDeleteFileError, Journal(), 5);
  EXPECT_FALSE(written.Succeeded());
}

TEST_F(JournalTest, NoJournalIsMissingAndNotAFailure) {
  EXPECT_EQ(ReadState(), JournalState::Missing);
}

TEST_F(JournalTest, AJournalThatCannotBeReadIsAFailureWithItsCode) {
  WriteFine();
  const struct {
    const char* what;
    Call call;
    const wchar_t* operation;
  } injected[] = {
      {"size", Call::QuerySize, kFileOpenError},
      {"first read", Call::ReadAt, kFileReadError},
  };
  // Opened through the platform file system and outside the loop, so the first size query or read
  // that fails below belongs to the journal.
  OpenedFile container(PlatformFileSystem());
  Open(container, AccessProfile::ReadStreamFile);
  for (const auto& c : injected) {
    SCOPED_TRACE(c.what);
    FaultInjectingFileSystem files(PlatformFileSystem());
    files.FailCall(c.call, 1, kInjectedCode);
    JournalFile journal(files);
    ExpectFailure(journal.Read(Journal(), Container(), container), c.operation, Journal(),
                  kInjectedCode);
    EXPECT_TRUE(files.Outstanding().empty());
  }
  {
    SCOPED_TRACE("held by another program");
    // Must live until the end of this block, because the journal is locked only as long as the
    // holder exists.
    const auto holder = HoldExclusively(JournalOnDisk());
    JournalFile journal(PlatformFileSystem());
    ExpectFailure(journal.Read(Journal(), Container(), container), kFileOpenError, Journal(),
                  ErrorCodes().sharingViolation);
  }
}

// Another program shrinks the journal or the container while they are read:
// the read comes up short, a failure naming that file, and nothing is
// written. Windows lets no other program shrink the files, held unshared.
TEST_F(JournalTest, AFileShrunkUnderItsReadIsAShortReadOfThatFile) {
#ifdef _WIN32
  WriteFine();
  OpenedFile held(PlatformFileSystem());
  Open(held, AccessProfile::PatchInPlace);
  JournalFile reading(PlatformFileSystem());
  // Both held and reading must stay alive for the two checks below, since it is their open files
  // that refuse the resize.
  ASSERT_FALSE(reading.Read(Journal(), Container(), held));
  EXPECT_THROW(fs::resize_file(JournalOnDisk(), 20), fs::filesystem_error);
  EXPECT_THROW(fs::resize_file(ContainerFile(), 100), fs::filesystem_error);
  return;
#endif
  WriteFine();
  PatchRanges({kRanges[0]});
  const Bytes journal = ReadBytes(JournalOnDisk());
  const Bytes container = ReadBytes(ContainerFile());
  const std::wstring journalName = WindowText(fs::path(u8"音乐.g1l.journal"));
  const std::wstring containerName = WindowText(fs::path(u8"音乐.g1l"));
  const std::uint64_t data = journal.size() - 1000 - 4096 - 100;
  // The journal's reads: header, table, checksums of the new bytes, head
  // checksum, table again, the three ranges' bytes, then for each range its
  // bytes again, beside the container's, and its checksums. The container's:
  // the four stretches outside the ranges, then the three ranges.
  const struct {
    const char* when;
    std::wstring file;
    // Counts the reads of the named file alone. Reads 1 to 5 of the journal cover its head and 6
    // to 8 the three ranges; 9 and 10 are the first range's bytes and checksums, which makes 11
    // the second range's bytes.
    int nth;
    // Each size ends inside the part about to be read: 20 within the header of 48 bytes, 50 two
    // bytes into the table, and 5100 after 100 bytes of the container's second range.
    std::uint64_t size;
  } cases[] = {
      {"journal, its header", journalName, 1, 20},
      {"journal, its table", journalName, 2, 50},
      {"journal, the first range's bytes", journalName, 6, data + 500},
      {"journal, the second range's bytes read again", journalName, 11, data + 1000 + 10},
      {"container, outside the ranges", containerName, 1, 100},
      {"container, the second range", containerName, 6, 5100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    WriteBytes(JournalOnDisk(), journal);
    WriteBytes(ContainerFile(), container);
    const fs::path shrunk = c.file == journalName ? JournalOnDisk() : ContainerFile();
    FaultInjectingFileSystem files(PlatformFileSystem());
    // The file shrinks right before the chosen read, after the reads before it have seen it whole.
    files.BeforeCall(Call::ReadAt, c.file, c.nth, [&] { fs::resize_file(shrunk, c.size); });
    OpenedFile opened(files);
    Open(opened, AccessProfile::PatchInPlace);
    JournalFile reader(files);
    ExpectFailure(reader.Read(Journal(), Container(), opened), kFileReadError,
                  c.file == journalName ? Journal() : Container(), ErrorCodes().shortRead);
    // The length must stay as it was cut, so nothing has grown the file again.
    EXPECT_EQ(fs::file_size(shrunk), c.size);
    for (const std::string& call : files.Log()) {
      EXPECT_EQ(call.find("Write"), std::string::npos) << call;
      EXPECT_EQ(call.find("Flush"), std::string::npos) << call;
    }
    // The container's own handle has to be closed first, or it would be listed as outstanding.
    opened.Close();
    EXPECT_EQ(files.Outstanding(), std::vector<std::string>{});
  }
}

// Between the judgement and the putting back the journal is cut or changed:
// what no longer reads as it was judged is not written, and putting back
// stops there, a failure of the journal.
TEST_F(JournalTest, PuttingBackWritesOnlyWhatTheJournalWasJudgedToHold) {
#ifdef _WIN32
  GTEST_SKIP() << "the journal is held without sharing here";
#endif
  WriteFine();
  PatchRanges({kRanges[0], kRanges[1]});
  const Bytes journal = ReadBytes(JournalOnDisk());
  const Bytes patched = ReadBytes(ContainerFile());
  // The second range's bytes start here, ahead of only its own 4096 bytes and the last range's
  // 100.
  const std::uint64_t secondRange = journal.size() - 4096 - 100;
  Bytes changed = journal;
  // Byte 4000 of the range belongs at container offset 9000, in the second of its two chunks. The
  // 3192 bytes before offset 8192 are unchanged, yet they must not be written either: the range
  // goes back whole or not at all.
  changed[secondRange + 4000] ^= std::byte{0x01};
  const struct {
    const char* what;
    std::function<void()> act;
    SystemErrorCode code;
  } cases[] = {
      {"cut in the second range's bytes",
       [&] { fs::resize_file(JournalOnDisk(), secondRange + 10); }, ErrorCodes().shortRead},
      {"a byte of the second range's changed", [&] { WriteBytes(JournalOnDisk(), changed); },
       kChangedByAnotherProgramCode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(JournalOnDisk(), journal);
    WriteBytes(ContainerFile(), patched);
    OpenedFile container(PlatformFileSystem());
    Open(container, AccessProfile::PatchInPlace);
    JournalFile reader(PlatformFileSystem());
    ASSERT_FALSE(reader.Read(Journal(), Container(), container));
    ASSERT_EQ(reader.State(), JournalState::Complete);
    // Runs between Read and PutBack, so the verdict Complete is already out of date when the
    // writing starts.
    c.act();
    PutBackProgress done;
    // The failure names the journal, not the container, though it comes up while the container is
    // being written.
    ExpectFailure(reader.PutBack(container, done), kFileReadError, Journal(), c.code);
    // The first range is back; the second still holds the patch, no byte
    // of the changed journal.
    EXPECT_EQ(done.ranges, 1u);
    EXPECT_EQ(done.bytes, 1000u);
    const Bytes after = ReadBytes(ContainerFile());
    EXPECT_EQ(Slice(after, 0, 5000), Slice(original, 0, 5000));
    EXPECT_EQ(Slice(after, 5000, 4096), replacements[1]);
    EXPECT_EQ(Slice(after, 9096, kContainerSize - 9096),
              Slice(original, 9096, kContainerSize - 9096));
  }
}

// Another program cuts the container while the bytes go back: a positioned
// write would grow it again with holes, so its size is asked before each
// write and after the last, and putting back stops there.
TEST_F(JournalTest, PuttingBackIntoAContainerCutMeanwhileStopsAtTheCut) {
#ifdef _WIN32
  GTEST_SKIP() << "the container is held without sharing here";
#endif
  WriteFine();
  PatchRanges({kRanges[0], kRanges[1]});
  const Bytes patched = ReadBytes(ContainerFile());
  const std::wstring name = WindowText(fs::path(u8"音乐.g1l"));
  const struct {
    const char* when;
    int nth;  // of the size asked for: before each of the three writes, then after
    bool firstPutBack;
    // What putting back counts as written: the empty range goes with the
    // last write.
    std::uint64_t ranges;
    std::uint64_t bytes;
  } cases[] = {{"before the first write", 1, false, 0, 0},
               {"before the second write", 2, true, 1, 1000},
               {"after the last write", 4, true, 4, 1000 + 4096 + 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    WriteBytes(ContainerFile(), patched);
    FaultInjectingFileSystem files(PlatformFileSystem());
    OpenedFile container(files);
    Open(container, AccessProfile::PatchInPlace);
    JournalFile reader(files);
    ASSERT_FALSE(reader.Read(Journal(), Container(), container));
    ASSERT_EQ(reader.State(), JournalState::Complete);
    // Set only after Read, so that the cut falls while the bytes go back. At 6000 bytes the first
    // range is still whole and the second, which starts at 5000, has lost its end.
    files.BeforeCall(Call::QuerySize, name, c.nth, [&] { fs::resize_file(ContainerFile(), 6000); });
    PutBackProgress done;
    ExpectFailure(reader.PutBack(container, done), kFileWriteError, Container(),
                  kChangedByAnotherProgramCode);
    // In the last case the count is complete, 4 ranges and 5196 bytes, and PutBack still fails. A
    // full count alone therefore does not prove success.
    EXPECT_EQ(done.ranges, c.ranges);
    EXPECT_EQ(done.bytes, c.bytes);
    const Bytes after = ReadBytes(ContainerFile());
    // Any write beyond the cut would have made the file longer than 6000 bytes.
    ASSERT_EQ(after.size(), 6000u);
    EXPECT_EQ(Slice(after, 300, 1000),
              c.firstPutBack ? Slice(original, 300, 1000) : replacements[0]);
  }
}

// Unlike a read, which reports an absent journal as the state Missing, a removal treats it as an
// error with the platform's code.
TEST_F(JournalTest, RemovingAMissingJournalIsAFailure) {
  ExpectFailure(RemoveJournal(PlatformFileSystem(), Journal()), kDeleteFileError, Journal(),
                ErrorCodes().fileNotFound);
}

}  // namespace
