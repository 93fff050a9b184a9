#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>

#include "common/LibraryException.h"
#include "common/MappedContainer.h"
#include "common/SystemError.h"
#include "common/Utf8.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/PlatformTestSupport.h"
#include "support/TempFolder.h"
#include "trackcli/Journal.h"

namespace {

namespace fs = std::filesystem;
using Call = FaultInjectingFileSystem::Call;
using Ranges = std::vector<JournalRange>;

constexpr std::size_t kContainerSize = 65536;
constexpr SystemErrorCode kInjectedCode = 112;

// Four ranges as a patch makes them: slot starts, one empty, one at the end.
const Ranges kRanges = {{300, 1000}, {5000, 4096}, {20000, 0}, {65436, 100}};

// Bytes that differ from their neighbours, so a range put back in the wrong
// place shows.
Bytes Pattern(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  std::uint32_t state = seed;
  for (std::byte& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::byte>(state >> 24);
  }
  return bytes;
}

void AppendLittleEndian(Bytes& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    out.push_back(static_cast<std::byte>(value >> (8 * i)));
  }
}

struct RangeWithBytes {
  JournalRange range;
  Bytes bytes;
};

// A journal put together by hand from the layout the header documents.
Bytes BuildJournal(std::uint64_t containerSize, std::uint64_t identity,
                   const std::vector<RangeWithBytes>& ranges) {
  Bytes journal = AsciiBytes("TKJOURNL");
  AppendLittleEndian(journal, 1, 4);
  AppendLittleEndian(journal, ranges.size(), 4);
  AppendLittleEndian(journal, containerSize, 8);
  AppendLittleEndian(journal, identity, 8);
  for (const RangeWithBytes& r : ranges) {
    AppendLittleEndian(journal, r.range.offset, 8);
    AppendLittleEndian(journal, r.range.length, 8);
    AppendLittleEndian(journal, JournalChecksum(r.bytes.data(), r.bytes.size()), 8);
  }
  const std::uint64_t trailer = JournalChecksum(journal.data(), journal.size());
  for (const RangeWithBytes& r : ranges) {
    journal.insert(journal.end(), r.bytes.begin(), r.bytes.end());
  }
  AppendLittleEndian(journal, trailer, 8);
  return journal;
}

Bytes Slice(const Bytes& bytes, std::uint64_t offset, std::uint64_t length) {
  const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
  return Bytes(begin, begin + static_cast<std::ptrdiff_t>(length));
}

void ExpectFailure(const std::optional<SystemCallFailure>& failure, const std::wstring& operation,
                   const std::wstring& path, SystemErrorCode code) {
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(ToUtf8(failure->operation), ToUtf8(operation));
  EXPECT_EQ(ToUtf8(failure->path), ToUtf8(path));
  EXPECT_EQ(failure->code, code);
}

class JournalTest : public ::testing::Test {
 protected:
  JournalTest() { WriteBytes(ContainerFile(), original); }

  fs::path ContainerFile() const { return folder.Path() / fs::path(u8"音乐.g1l"); }
  fs::path JournalOnDisk() const { return folder.Path() / fs::path(u8"音乐.g1l.journal"); }
  std::wstring Journal() const { return JournalPath(WindowText(ContainerFile())); }

  // Writes the journal from the container's bytes on disk.
  JournalWriteResult Write(FileSystem& fileSystem, const Ranges& ranges = kRanges) {
    MappedContainer container(PlatformFileSystem(), AccessProfile::ReadStreamFile);
    Map(container);
    return WriteJournal(fileSystem, Journal(), container.View(), container.Size(), ranges);
  }

  void WriteFine() {
    const JournalWriteResult written = Write(PlatformFileSystem());
    ASSERT_TRUE(written.Succeeded());
  }

  // Reads the journal against the container on disk.
  JournalState ReadState() {
    MappedContainer container(PlatformFileSystem(), AccessProfile::ReadStreamFile);
    Map(container);
    JournalFile journal(PlatformFileSystem());
    EXPECT_FALSE(journal.Read(Journal(), container.View(), container.Size()).has_value());
    return journal.State();
  }

  // Reads the journal and restores the container from it, as recover does.
  void Recover() {
    MappedContainer container(PlatformFileSystem(), AccessProfile::PatchInPlace);
    Map(container);
    JournalFile journal(PlatformFileSystem());
    ASSERT_FALSE(journal.Read(Journal(), container.View(), container.Size()).has_value());
    ASSERT_EQ(journal.State(), JournalState::Complete);
    EXPECT_EQ(journal.Ranges(), kRanges);
    journal.Restore(container.View());
    EXPECT_FALSE(container.Flush().Failed());
  }

  // Overwrites the ranges in the container, as the patch does.
  void PatchRanges(const Ranges& ranges) {
    MappedContainer container(PlatformFileSystem(), AccessProfile::PatchInPlace);
    Map(container);
    for (const JournalRange& range : ranges) {
      std::memset(container.View() + static_cast<std::size_t>(range.offset), 0xEE,
                  static_cast<std::size_t>(range.length));
    }
    EXPECT_FALSE(container.Flush().Failed());
  }

  void Map(MappedContainer& container) {
    ASSERT_FALSE(container.Open(WindowText(ContainerFile())).Failed());
    ASSERT_FALSE(container.CreateMapping().Failed());
    ASSERT_FALSE(container.MapView().Failed());
  }

  TempFolder folder;
  const Bytes original = Pattern(kContainerSize, 1);
};

TEST(JournalChecksum, MatchesTheReferenceValues) {
  const Bytes counting = [] {
    Bytes bytes(255);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<std::byte>(i);
    }
    return bytes;
  }();
  const struct {
    Bytes input;
    std::uint64_t checksum;
  } cases[] = {
      {{}, 0xEF46DB3751D8E999u},
      {AsciiBytes("a"), 0xD24EC4F1A98C6E5Bu},
      {AsciiBytes("abc"), 0x44BC2CF5AD770999u},
      {AsciiBytes("Nobody inspects the spammish repetition"), 0xFBCEA83C8A378BF1u},
      {Slice(counting, 0, 15), 0xA948F5F0F6ABAC2Du},
      {Slice(counting, 0, 77), 0x93F85C1B6280EAD3u},
      {Slice(counting, 0, 100), 0x6AC1E58032166597u},
      {counting, 0x0F7D97507CAAD693u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(JournalChecksum(c.input.data(), c.input.size()), c.checksum);
  }
}

TEST(JournalChecksum, EveryByteCounts) {
  for (std::size_t size = 1; size <= 80; ++size) {
    Bytes bytes = Pattern(size, 7);
    const std::uint64_t whole = JournalChecksum(bytes.data(), bytes.size());
    for (std::size_t at = 0; at < size; ++at) {
      bytes[at] ^= std::byte{0x01};
      EXPECT_NE(JournalChecksum(bytes.data(), bytes.size()), whole) << size << " at " << at;
      bytes[at] ^= std::byte{0x01};
    }
  }
}

TEST_F(JournalTest, TheFileHoldsTheDocumentedLayout) {
  WriteFine();
  // The identity sample: the first 4 KiB outside every range.
  Bytes sample;
  for (const JournalRange& gap : Ranges{{0, 300}, {1300, 3700}, {9096, 96}}) {
    const Bytes bytes = Slice(original, gap.offset, gap.length);
    sample.insert(sample.end(), bytes.begin(), bytes.end());
  }
  std::vector<RangeWithBytes> ranges;
  for (const JournalRange& range : kRanges) {
    ranges.push_back({range, Slice(original, range.offset, range.length)});
  }
  EXPECT_EQ(ReadBytes(JournalOnDisk()),
            BuildJournal(kContainerSize, JournalChecksum(sample.data(), sample.size()), ranges));
}

TEST_F(JournalTest, RecoverPutsBackTheOriginalBytesOfAPatch) {
  WriteFine();
  EXPECT_EQ(ReadState(), JournalState::Complete);
  PatchRanges(kRanges);
  ASSERT_NE(ReadBytes(ContainerFile()), original);
  // The patched container is still the journal's: its identity lies outside the ranges.
  Recover();
  EXPECT_EQ(ReadBytes(ContainerFile()), original);
  EXPECT_FALSE(RemoveJournal(PlatformFileSystem(), Journal()).has_value());
  EXPECT_FALSE(fs::exists(JournalOnDisk()));
  EXPECT_EQ(ReadState(), JournalState::Missing);
}

TEST_F(JournalTest, RecoverCanRunAgainAfterBeingCutOffOrAfterAPartPatch) {
  WriteFine();
  // A patch killed after its first range, recovered twice over.
  PatchRanges({kRanges[0]});
  Recover();
  EXPECT_EQ(ReadBytes(ContainerFile()), original);
  Recover();
  EXPECT_EQ(ReadBytes(ContainerFile()), original);
}

TEST_F(JournalTest, AJournalCutOffWhileBeingWrittenIsIncomplete) {
  WriteFine();
  const Bytes whole = ReadBytes(JournalOnDisk());
  const std::size_t head = 32 + 24 * kRanges.size();
  const std::size_t cuts[] = {
      0, 5, 31, 32, 32 + 50, head, head + 500, head + 2000, whole.size() - 8, whole.size() - 1};
  for (const std::size_t cut : cuts) {
    SCOPED_TRACE(cut);
    WriteBytes(JournalOnDisk(), Slice(whole, 0, cut));
    EXPECT_EQ(ReadState(), JournalState::Incomplete);
  }
  Bytes longer = whole;
  longer.push_back(std::byte{0});
  WriteBytes(JournalOnDisk(), longer);
  EXPECT_EQ(ReadState(), JournalState::Incomplete);
}

TEST_F(JournalTest, AnyGarbledByteMakesTheJournalIncomplete) {
  WriteFine();
  const Bytes whole = ReadBytes(JournalOnDisk());
  const std::size_t head = 32 + 24 * kRanges.size();
  const struct {
    const char* where;
    std::size_t at;
  } cases[] = {
      {"magic", 0},
      {"version", 8},
      {"range count", 12},
      {"container size", 16},
      {"identity", 24},
      {"range offset", 32},
      {"range length", 32 + 8},
      {"range checksum", 32 + 16},
      {"last table entry", head - 1},
      {"first data byte", head},
      {"last data byte", whole.size() - 9},
      {"trailer", whole.size() - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    Bytes garbled = whole;
    garbled[c.at] ^= std::byte{0x10};
    WriteBytes(JournalOnDisk(), garbled);
    EXPECT_EQ(ReadState(), JournalState::Incomplete);
  }
}

TEST_F(JournalTest, AJournalOfAnotherContainerIsForeign) {
  Bytes longer = original;
  longer.push_back(std::byte{0});
  const auto changedAt = [&](std::size_t at) {
    Bytes bytes = original;
    bytes[at] ^= std::byte{0xFF};
    return bytes;
  };
  const Ranges allButTheTail = {{0, kContainerSize - 100}};
  const struct {
    const char* what;
    Ranges ranges;
    Bytes container;
  } cases[] = {
      {"one byte longer", kRanges, longer},
      {"another first byte", kRanges, changedAt(0)},
      {"another byte right after the first range", kRanges, changedAt(1300)},
      {"another byte after the last range", allButTheTail, changedAt(kContainerSize - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(JournalOnDisk());
    WriteBytes(ContainerFile(), original);
    ASSERT_TRUE(Write(PlatformFileSystem(), c.ranges).Succeeded());
    WriteBytes(ContainerFile(), c.container);
    EXPECT_EQ(ReadState(), JournalState::ForeignContainer);
  }
}

TEST_F(JournalTest, RangesBeyondTheRecordedSizeAreNotApplied) {
  const Bytes hundred = Pattern(100, 3);
  // The identity a reader that skipped the bounds would compute.
  const std::uint64_t identity = JournalChecksum(original.data(), 4096);
  const JournalRange cases[] = {
      {kContainerSize - 99, 100},
      {std::numeric_limits<std::uint64_t>::max() - 10, 100},
  };
  for (const JournalRange& range : cases) {
    SCOPED_TRACE(range.offset);
    // Well formed and checksum-valid, yet no writer of ours would make it.
    WriteBytes(JournalOnDisk(), BuildJournal(kContainerSize, identity, {{range, hundred}}));
    MappedContainer container(PlatformFileSystem(), AccessProfile::PatchInPlace);
    Map(container);
    JournalFile journal(PlatformFileSystem());
    ASSERT_FALSE(journal.Read(Journal(), container.View(), container.Size()).has_value());
    EXPECT_EQ(journal.State(), JournalState::ForeignContainer);
    journal.Restore(container.View());
  }
  EXPECT_EQ(ReadBytes(ContainerFile()), original);
}

TEST_F(JournalTest, RangesOutsideTheContainerAreRefusedBeforeAnythingIsWritten) {
  const Ranges cases[] = {
      {{kContainerSize, 1}},
      {{0, 10}, {kContainerSize - 536, 537}},
      {{std::numeric_limits<std::uint64_t>::max(), 2}},
  };
  for (const Ranges& ranges : cases) {
    FaultInjectingFileSystem files(PlatformFileSystem());
    EXPECT_THROW(Write(files, ranges), RangeError);
    EXPECT_TRUE(files.Log().empty());
    EXPECT_FALSE(fs::exists(JournalOnDisk()));
  }
}

TEST_F(JournalTest, AnExistingJournalIsNeverOverwritten) {
  const Bytes earlier = AsciiBytes("a journal of an earlier patch");
  WriteBytes(JournalOnDisk(), earlier);
  NativeHandle unused = 0;
  const SystemErrorCode existsCode = PlatformFileSystem().CreateNew(Journal(), unused).ErrorCode();
  ASSERT_NE(existsCode, 0u);

  FaultInjectingFileSystem files(PlatformFileSystem());
  const JournalWriteResult written = Write(files);
  ExpectFailure(written.failure, kFileCreateError, Journal(), existsCode);
  EXPECT_FALSE(written.removalFailure.has_value());
  EXPECT_EQ(files.Log(), std::vector<std::string>{"CreateNew failed"});
  EXPECT_EQ(ReadBytes(JournalOnDisk()), earlier);
}

TEST_F(JournalTest, AFailedWriteOrFlushLeavesNoJournalBehind) {
  const struct {
    const char* step;
    Call call;
    int nth;
    const wchar_t* operation;
  } cases[] = {
      {"header", Call::Write, 1, kFileWriteError},
      {"first range", Call::Write, 2, kFileWriteError},
      // The empty range makes no write.
      {"trailer", Call::Write, 5, kFileWriteError},
      {"flush", Call::FlushFile, 1, kFlushFileBuffersError},
      // A close can be the first to tell that the data did not reach the disk.
      {"close", Call::CloseFile, 1, kFileWriteError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    FaultInjectingFileSystem files(PlatformFileSystem());
    files.FailCall(c.call, c.nth, kInjectedCode);
    const JournalWriteResult written = Write(files);
    ExpectFailure(written.failure, c.operation, Journal(), kInjectedCode);
    EXPECT_FALSE(written.removalFailure.has_value());
    EXPECT_FALSE(fs::exists(JournalOnDisk()));
    EXPECT_TRUE(files.Outstanding().empty());
    // Closed first: Windows removes no file that is still open.
    const auto& log = files.Log();
    const auto closed = std::find_if(log.begin(), log.end(), [](const std::string& entry) {
      return entry.rfind("CloseFile f1", 0) == 0;
    });
    ASSERT_NE(closed, log.end());
    EXPECT_NE(std::find(closed, log.end(), "RemoveFile"), log.end());
  }
}

TEST_F(JournalTest, AJournalThatCannotBeRemovedIsReportedWithTheFailure) {
  FaultInjectingFileSystem files(PlatformFileSystem());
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
      {"mapping", Call::CreateMapping, kCreateFileMappingError},
      {"view", Call::MapView, kMapViewOfFileError},
  };
  MappedContainer container(PlatformFileSystem(), AccessProfile::ReadStreamFile);
  Map(container);
  for (const auto& c : injected) {
    SCOPED_TRACE(c.what);
    FaultInjectingFileSystem files(PlatformFileSystem());
    files.FailCall(c.call, 1, kInjectedCode);
    JournalFile journal(files);
    ExpectFailure(journal.Read(Journal(), container.View(), container.Size()), c.operation,
                  Journal(), kInjectedCode);
    EXPECT_TRUE(files.Outstanding().empty());
  }
  {
    SCOPED_TRACE("held by another program");
    const auto holder = HoldExclusively(JournalOnDisk());
    JournalFile journal(PlatformFileSystem());
    ExpectFailure(journal.Read(Journal(), container.View(), container.Size()), kFileOpenError,
                  Journal(), ErrorCodes().sharingViolation);
  }
}

TEST_F(JournalTest, RemovingAMissingJournalIsAFailure) {
  ExpectFailure(RemoveJournal(PlatformFileSystem(), Journal()), kDeleteFileError, Journal(),
                ErrorCodes().fileNotFound);
}

}  // namespace
