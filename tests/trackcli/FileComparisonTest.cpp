#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/Utf8.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/OpenTestFile.h"
#include "support/PlatformTestSupport.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"
#include "trackcli/FileComparison.h"

// Pairs compared together come out as each compared alone and as the bytes
// themselves say: the first difference, the count, a failed read of either
// file in its pair only; on threads or on the caller's, with pieces larger
// or smaller than the first page.

namespace {

using Call = FaultInjectingFileSystem::Call;

struct Expected {
  std::optional<std::uint64_t> firstDifference;
  std::uint64_t differingBytes = 0;
};

Expected FromBytes(const Bytes& a, std::uint64_t aAt, const Bytes& b, std::uint64_t bAt,
                   std::uint64_t size) {
  Expected expected;
  for (std::uint64_t k = 0; k < size; ++k) {
    if (a[aAt + k] != b[bAt + k]) {
      if (!expected.firstDifference) {
        expected.firstDifference = k;
      }
      ++expected.differingBytes;
    }
  }
  return expected;
}

// a, and b: a with bytes changed in the first page, after it, on either
// side of a quarter MiB, and in the last byte.
Bytes Changed(const Bytes& a) {
  Bytes b = a;
  for (const std::size_t at : {std::size_t{100}, std::size_t{5000}, std::size_t{262143},
                               std::size_t{262144}, std::size_t{400000}, b.size() - 1}) {
    b[at] = static_cast<std::byte>(~static_cast<unsigned>(b[at]));
  }
  return b;
}

class FileComparisonTest : public ::testing::Test {
 protected:
  static FileSystem& Files() { return PlatformFileSystem(); }

  TempFolder work;
  const Bytes a = Pattern(600000, 1);
  const Bytes b = Changed(a);
  const OpenTestFile openA{work.Path() / "a", a};
  const OpenTestFile openB{work.Path() / "b", b};
  const NativeHandle fileA = openA.Handle();
  const NativeHandle fileB = openB.Handle();
};

TEST_F(FileComparisonTest, PairsComparedTogetherComeOutAsEachAloneAndAsTheBytesSay) {
  const std::uint64_t size = a.size();
  // Pairs that are equal, differ in the first page, only after it, only in
  // the last byte, or are empty; a and a at other offsets differ all over.
  const std::vector<ComparedRanges> pairs = {
      {fileA, 0, fileA, 0, size},
      {fileA, 0, fileB, 0, size},
      {fileA, 200, fileB, 200, 300000},
      {fileB, 4096, fileA, 4096, 1000},
      {fileA, 0, fileB, 0, 100},
      {fileA, size - 1, fileB, size - 1, 1},
      {fileA, 0, fileB, 0, 0},
      {fileA, 1, fileA, 0, 70000},
      {fileA, 262000, fileB, 262000, 300},
      {fileA, 0, fileB, 0, 101},
  };
  const auto bytesOf = [&](NativeHandle file) -> const Bytes& { return file == fileA ? a : b; };
  for (const unsigned threads : {0u, 3u}) {
    for (const std::size_t capacity : {std::size_t{64}, std::size_t{512} << 10}) {
      ReadPool pool(Files(), threads, capacity);
      for (const CompareDepth depth : {CompareDepth::FirstDifference, CompareDepth::EveryByte}) {
        const bool everyByte = depth == CompareDepth::EveryByte;
        SCOPED_TRACE(std::to_string(threads) + " threads, capacity " + std::to_string(capacity) +
                     (everyByte ? ", every byte" : ", first difference"));
        const std::vector<FileComparison> together = CompareFilesTogether(pool, pairs, depth);
        ASSERT_EQ(together.size(), pairs.size());
        for (std::size_t k = 0; k < pairs.size(); ++k) {
          SCOPED_TRACE("pair " + std::to_string(k));
          const ComparedRanges& pair = pairs[k];
          const Expected expected = FromBytes(bytesOf(pair.first), pair.firstOffset,
                                              bytesOf(pair.second), pair.secondOffset, pair.size);
          EXPECT_FALSE(together[k].Failed());
          EXPECT_EQ(together[k].firstDifference, expected.firstDifference);
          EXPECT_EQ(together[k].differingBytes,
                    everyByte ? expected.differingBytes : (expected.firstDifference ? 1u : 0u));
          const FileComparison alone = CompareFiles(pool, pair.first, pair.firstOffset, pair.second,
                                                    pair.secondOffset, pair.size, depth);
          EXPECT_EQ(alone.firstDifference, together[k].firstDifference);
          EXPECT_EQ(alone.differingBytes, together[k].differingBytes);
        }
      }
    }
  }
}

TEST_F(FileComparisonTest, AFailedReadIsThatPairsAloneAndNamesItsFile) {
  const std::uint64_t size = a.size();
  // Past the end of either file: a short read, in the first page or later.
  const std::vector<ComparedRanges> pairs = {
      {fileA, 0, fileB, 0, size},    {fileA, size - 10, fileB, 0, 4096}, {fileA, 0, fileA, 0, size},
      {fileA, 0, fileB, 1000, size}, {fileA, 0, fileB, 0, 100},
  };
  for (const unsigned threads : {0u, 3u}) {
    ReadPool pool(Files(), threads, std::size_t{512} << 10);
    for (const CompareDepth depth : {CompareDepth::FirstDifference, CompareDepth::EveryByte}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const std::vector<FileComparison> compared = CompareFilesTogether(pool, pairs, depth);
      EXPECT_FALSE(compared[0].Failed());
      EXPECT_TRUE(compared[1].Failed());
      EXPECT_EQ(compared[1].failedFile, 0);
      EXPECT_EQ(compared[1].fault.ErrorCode(), ErrorCodes().shortRead);
      EXPECT_FALSE(compared[2].Failed());
      EXPECT_FALSE(compared[2].firstDifference);
      // Its first page differs: comparing to the first difference stops
      // there, before the read that would fail.
      if (depth == CompareDepth::FirstDifference) {
        EXPECT_FALSE(compared[3].Failed());
        EXPECT_EQ(compared[3].firstDifference, 0u);
      } else {
        EXPECT_TRUE(compared[3].Failed());
        EXPECT_EQ(compared[3].failedFile, 1);
      }
      EXPECT_FALSE(compared[4].Failed());
      EXPECT_EQ(compared[4].firstDifference, std::optional<std::uint64_t>{});
    }
  }
}

// A pair that is settled, by a difference when that is enough or by a
// failed read, is read no further, together with others as alone: a slot
// file that differs past its first page costs no more than the pieces up
// to there. On the caller's thread each piece is read when it is taken.
TEST(FileComparisonReads, APairIsReadNoFurtherThanWhatSettlesIt) {
  TempFolder work;
  const Bytes a = Pattern(std::size_t{8} << 20, 1);
  const auto put = [&](const char* name, std::size_t at, std::size_t size) {
    Bytes bytes(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(size));
    bytes[at] = static_cast<std::byte>(~static_cast<unsigned>(bytes[at]));
    WriteBytes(work.Path() / name, bytes);
  };
  WriteBytes(work.Path() / "a", a);
  WriteBytes(work.Path() / "same", a);  // read whole: the first page and 32 pieces
  put("early", 5000, a.size());         // in the second piece
  put("later", 300000, a.size());       // in the third
  put("short", 100, 10000);             // its second piece fails
  const struct {
    const char* name;
    CompareDepth depth;
    std::vector<const char*> files;  // each compared with a, over all of a
    std::vector<int> reads;          // how many times each is read at most
  } cases[] = {
      {"alone", CompareDepth::FirstDifference, {"early"}, {2}},
      {"together", CompareDepth::FirstDifference, {"early", "same", "later"}, {2, 33, 3}},
      {"a failed read", CompareDepth::EveryByte, {"short", "same"}, {2, 33}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultInjectingFileSystem files(PlatformFileSystem());
    ReadPool pool(files, 0, std::size_t{512} << 10);
    NativeHandle base = 0;
    ASSERT_FALSE(files.OpenExisting(work.Text("a"), AccessProfile::ReadStreamFile, base).Failed());
    std::vector<NativeHandle> opened(c.files.size());
    std::vector<ComparedRanges> pairs;
    // A read past those allowed is told by name.
    std::vector<std::string> tooFar;
    for (std::size_t k = 0; k < c.files.size(); ++k) {
      const std::string name = c.files[k];
      ASSERT_FALSE(
          files.OpenExisting(work.Text(name), AccessProfile::ReadStreamFile, opened[k]).Failed());
      pairs.push_back({base, 0, opened[k], 0, a.size()});
      files.BeforeCall(Call::ReadAt, FromUtf8(name), c.reads[k] + 1,
                       [&tooFar, name] { tooFar.push_back(name); });
    }
    const std::vector<FileComparison> compared = CompareFilesTogether(pool, pairs, c.depth);
    EXPECT_EQ(tooFar, std::vector<std::string>{});
    for (std::size_t k = 0; k < c.files.size(); ++k) {
      const std::string name = c.files[k];
      SCOPED_TRACE(name);
      EXPECT_EQ(compared[k].Failed(), name == "short");
      EXPECT_EQ(compared[k].firstDifference,
                name == "same" ? std::nullopt
                               : std::optional<std::uint64_t>{name == "early"   ? 5000
                                                              : name == "later" ? 300000
                                                                                : 100});
    }
    for (const NativeHandle file : opened) {
      files.CloseFile(file);
    }
    files.CloseFile(base);
  }
}

}  // namespace
