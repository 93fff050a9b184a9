// The journal's judgement of a chunk at its very edges: a change to its last
// byte alone is a change, and the torn chunk recover puts back first is put
// back whole before anything is flushed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "JournalBytes.h"
#include "common/MappedContainer.h"
#include "common/Utf8.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "trackcli/Journal.h"
#include "trackcli/OpenedFile.h"

namespace {

namespace fs = std::filesystem;
using Call = FaultInjectingFileSystem::Call;
using Ranges = std::vector<JournalRange>;

constexpr std::size_t kChunk = 4096;
constexpr std::size_t kContainerSize = 6 * kChunk + 300;
// One range over three chunks, starting and ending inside them; one that is
// exactly a chunk.
const Ranges kRanges = {{100, 9000}, {3 * kChunk, kChunk}};

constexpr std::size_t kNone = ~std::size_t{0};

// Where two containers first differ, kNone where they do not.
std::size_t FirstDifference(const Bytes& a, const Bytes& b) {
  const auto [at, other] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return at == a.end() && other == b.end() ? kNone : static_cast<std::size_t>(at - a.begin());
}

class ChunkEdgesTest : public ::testing::Test {
 protected:
  ChunkEdgesTest() {
    WriteBytes(ContainerFile(), original);
    for (std::size_t i = 0; i < kRanges.size(); ++i) {
      replacements.push_back(
          Pattern(static_cast<std::size_t>(kRanges[i].length), static_cast<std::uint32_t>(50 + i)));
    }
    patched = original;
    for (std::size_t i = 0; i < kRanges.size(); ++i) {
      std::memcpy(patched.data() + kRanges[i].offset, replacements[i].data(),
                  replacements[i].size());
    }
  }

  fs::path ContainerFile() const { return folder.Path() / "game.g1l"; }
  fs::path JournalOnDisk() const { return folder.Path() / "game.g1l.journal"; }
  std::wstring Container() const { return WindowText(ContainerFile()); }

  // The journal of the patch, written from the original container.
  void WriteJournal() {
    MappedContainer container(PlatformFileSystem(), AccessProfile::ReadStreamFile);
    ASSERT_FALSE(container.Open(Container()).Failed());
    ASSERT_FALSE(container.CreateMapping().Failed());
    ASSERT_FALSE(container.MapView().Failed());
    ASSERT_TRUE(WriteTestJournal(PlatformFileSystem(), JournalPath(Container()), Container(),
                                 container, kRanges,
                                 {replacements[0].data(), replacements[1].data()})
                    .Succeeded());
  }

  JournalState ReadState(RangeContents& contents) {
    OpenedFile container(PlatformFileSystem());
    EXPECT_FALSE(container.Open(Container(), AccessProfile::ReadStreamFile).Failed());
    JournalFile journal(PlatformFileSystem());
    EXPECT_FALSE(journal.Read(JournalPath(Container()), Container(), container));
    contents = journal.Contents();
    return journal.State();
  }

  TempFolder folder;
  const Bytes original = Pattern(kContainerSize, 3);
  std::vector<Bytes> replacements;
  Bytes patched;
};

// The first and last byte of every chunk of the ranges.
const std::size_t kEdges[] = {100,        kChunk - 1, kChunk,     2 * kChunk - 1,
                              2 * kChunk, 9099,       3 * kChunk, 4 * kChunk - 1};

TEST_F(ChunkEdgesTest, OneByteChangedAtAChunksEdgeIsNeitherOriginalNorPatched) {
  WriteJournal();
  const Bytes complete = ReadBytes(JournalOnDisk());
  Bytes beingWritten = complete;
  std::memcpy(beingWritten.data(), "tkjournl", 8);
  for (const std::size_t at : kEdges) {
    SCOPED_TRACE(at);
    Bytes changed = original;
    changed[at] ^= std::byte{0x5a};
    WriteBytes(ContainerFile(), changed);

    // Marked complete: the one chunk is the one a cut-off copy leaves.
    WriteBytes(JournalOnDisk(), complete);
    RangeContents contents;
    EXPECT_EQ(ReadState(contents), JournalState::Complete);
    EXPECT_EQ(contents.chunks, 4u);
    EXPECT_EQ(contents.original, 3u);
    EXPECT_EQ(contents.neither, 1u);

    // Never marked complete: the patch cannot have changed it, so it is no
    // journal cut off before the container changed.
    WriteBytes(JournalOnDisk(), beingWritten);
    EXPECT_EQ(ReadState(contents), JournalState::Damaged);
  }
  // Two chunks changed at their last bytes alone: no patch leaves that.
  Bytes two = original;
  two[kChunk - 1] ^= std::byte{1};
  two[4 * kChunk - 1] ^= std::byte{1};
  WriteBytes(ContainerFile(), two);
  WriteBytes(JournalOnDisk(), complete);
  RangeContents contents;
  EXPECT_EQ(ReadState(contents), JournalState::ForeignContainer);
  EXPECT_EQ(contents.neither, 2u);
}

TEST_F(ChunkEdgesTest, TheTornChunkIsPutBackWholeBeforeTheFirstFlush) {
  WriteJournal();
  // The first range copied but for its middle chunk, which holds the new
  // bytes except its first: sectors written out of order.
  Bytes torn = patched;
  std::memcpy(torn.data() + 2 * kChunk, original.data() + 2 * kChunk, 9100 - 2 * kChunk);
  std::memcpy(torn.data() + 3 * kChunk, original.data() + 3 * kChunk, kChunk);
  torn[kChunk] = original[kChunk];
  ASSERT_NE(torn[2 * kChunk - 1], original[2 * kChunk - 1]);
  WriteBytes(ContainerFile(), torn);

  FaultInjectingFileSystem files(PlatformFileSystem());
  OpenedFile container(files);
  ASSERT_FALSE(container.Open(Container(), AccessProfile::PatchInPlace).Failed());
  // Read through recover's own handle: no other may open the file meanwhile.
  std::optional<Bytes> atFirstFlush;
  files.BeforeCall(Call::FlushFile, L"game.g1l", 1, [&] {
    Bytes bytes(kContainerSize);
    if (!PlatformFileSystem().ReadAt(container.Handle(), 0, bytes.data(), bytes.size()).Failed()) {
      atFirstFlush = std::move(bytes);
    }
  });
  JournalFile journal(files);
  ASSERT_FALSE(journal.Read(JournalPath(Container()), Container(), container));
  ASSERT_EQ(journal.State(), JournalState::Complete) << ToUtf8(journal.Why());
  ASSERT_EQ(journal.Contents().neither, 1u);
  PutBackProgress done;
  EXPECT_FALSE(journal.PutBack(container, done).has_value());
  EXPECT_FALSE(files.FlushFile(container.Handle()).Failed());
  container.Close();

  // A cut right after that flush leaves the one torn chunk original and the
  // others as they were: never two chunks that are neither.
  ASSERT_TRUE(atFirstFlush.has_value());
  Bytes expected = torn;
  std::memcpy(expected.data() + kChunk, original.data() + kChunk, kChunk);
  EXPECT_EQ(FirstDifference(*atFirstFlush, expected), kNone);
  EXPECT_EQ(FirstDifference(ReadBytes(ContainerFile()), original), kNone);
}

}  // namespace
