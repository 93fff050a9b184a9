#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "common/LibraryException.h"
#include "common/ReadAhead.h"
#include "support/OpenTestFile.h"
#include "support/PlatformTestSupport.h"
#include "support/SyntheticBytes.h"
#include "support/TempFolder.h"

// The reads a ReadAhead makes, on threads or on the caller's, come back in
// order, each with what the work made of it, each failure in its place; a
// caller that stops early leaves the pool as good as new.

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCapacity = 64 * 1024;
const unsigned kThreadCounts[] = {0, 1, 2, 3, 8};

// What the work makes of a piece: its place, its length and the sum of its
// bytes, so that a piece handed out of order or with another's bytes shows.
void Summarise(const ReadPiece& piece, std::span<const std::byte> bytes,
               std::vector<std::uint64_t>& results) {
  std::uint64_t sum = 0;
  for (const std::byte b : bytes) {
    sum += static_cast<std::uint64_t>(b);
  }
  results = {piece.place, bytes.size(), sum};
}

std::uint64_t SumOf(const Bytes& bytes, std::uint64_t offset, std::size_t length) {
  return std::accumulate(
      bytes.begin() + static_cast<std::ptrdiff_t>(offset),
      bytes.begin() + static_cast<std::ptrdiff_t>(offset + length), std::uint64_t{0},
      [](std::uint64_t s, std::byte b) { return s + static_cast<std::uint64_t>(b); });
}

class ReadAheadTest : public ::testing::Test {
 protected:
  static FileSystem& Files() { return PlatformFileSystem(); }

  TempFolder work;
  const Bytes a = Pattern(1000003, 1);
  const Bytes b = Pattern(300007, 2);
  const OpenTestFile openA{work.Path() / "a", a};
  const OpenTestFile openB{work.Path() / "b", b};
  const NativeHandle fileA = openA.Handle();
  const NativeHandle fileB = openB.Handle();
};

TEST_F(ReadAheadTest, EveryPieceComesInOrderWithWhatTheWorkMadeOfIt) {
  for (const unsigned threads : kThreadCounts) {
    for (const auto extent : {ReadAhead::Extent::MayStopEarly, ReadAhead::Extent::Whole}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      ReadPool pool(Files(), threads, kCapacity);
      // a's bytes from an odd offset, cut where their places pass multiples
      // of 4096; then pairs of a's and b's.
      std::vector<ReadPiece> pieces;
      AppendPieces(pieces, 777, {fileA, 13, a.size() - 13}, 4096);
      const std::size_t single = pieces.size();
      for (std::uint64_t at = 0; at + 1000 <= b.size(); at += 29999) {
        pieces.push_back({at, {fileA, at, 1000}, FileBytes{fileB, at, 1000}});
      }
      const std::vector<ReadPiece> expected = pieces;
      ReadAhead reads(pool, std::move(pieces), Summarise, extent);
      std::size_t k = 0;
      std::uint64_t next = 777;
      for (const ReadOutcome* read; (read = reads.Next()) != nullptr; ++k) {
        ASSERT_LT(k, expected.size());
        ASSERT_FALSE(read->Failed());
        const ReadPiece& piece = expected[k];
        EXPECT_EQ(read->piece->place, piece.place);
        EXPECT_EQ(read->bytes.size(), piece.Length());
        std::uint64_t sum = SumOf(a, piece.first.offset, piece.first.length);
        if (piece.second) {
          sum += SumOf(b, piece.second->offset, piece.second->length);
        } else {
          // Contiguous, and never across a multiple of the piece size.
          EXPECT_EQ(piece.place, next);
          EXPECT_EQ(piece.place / 4096, (piece.place + piece.first.length - 1) / 4096);
          next += piece.first.length;
        }
        EXPECT_EQ(read->results, (std::vector<std::uint64_t>{piece.place, piece.Length(), sum}));
      }
      EXPECT_EQ(k, expected.size());
      EXPECT_EQ(next, 777 + a.size() - 13);
      EXPECT_GT(single, a.size() / 4096);
      EXPECT_EQ(reads.Next(), nullptr);
    }
  }
}

// A read past the end (a file cut short) fails in its place: every piece
// before it is whole, and which of a pair's reads failed is told.
TEST_F(ReadAheadTest, AFailedReadIsHandedOutInItsPlace) {
  const struct {
    const char* what;
    ReadPiece failing;
    int failedRead;
  } cases[] = {
      {"alone, past the end", {5, {fileB, b.size() - 10, 20}, std::nullopt}, 0},
      {"the first of a pair", {5, {fileB, b.size(), 1}, FileBytes{fileA, 0, 1}}, 0},
      {"the second of a pair", {5, {fileA, 0, 100}, FileBytes{fileB, b.size() - 99, 100}}, 1},
  };
  for (const unsigned threads : kThreadCounts) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
      ReadPool pool(Files(), threads, kCapacity);
      std::vector<ReadPiece> pieces;
      AppendPieces(pieces, 0, {fileA, 0, 5 * 4096}, 4096);
      pieces.push_back(c.failing);
      AppendPieces(pieces, 0, {fileA, 0, 5 * 4096}, 4096);
      ReadAhead reads(pool, std::move(pieces), Summarise, ReadAhead::Extent::Whole);
      for (int k = 0; k < 5; ++k) {
        const ReadOutcome* read = reads.Next();
        ASSERT_NE(read, nullptr);
        EXPECT_FALSE(read->Failed());
        EXPECT_EQ(read->results[2], SumOf(a, static_cast<std::uint64_t>(k) * 4096, 4096));
      }
      const ReadOutcome* failed = reads.Next();
      ASSERT_NE(failed, nullptr);
      ASSERT_TRUE(failed->Failed());
      EXPECT_EQ(failed->read.ErrorCode(), ErrorCodes().shortRead);
      EXPECT_EQ(failed->failedRead, c.failedRead);
      EXPECT_TRUE(failed->bytes.empty());
      EXPECT_TRUE(failed->results.empty());
    }
  }
}

// A caller that stops at any piece, with reads under way, leaves the pool
// to the next ReadAhead, whose pieces are its own.
TEST_F(ReadAheadTest, ACallerThatStopsEarlyLeavesThePoolAsGoodAsNew) {
  for (const unsigned threads : kThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ReadPool pool(Files(), threads, kCapacity);
    for (std::size_t taken = 0; taken < 40; ++taken) {
      for (const auto extent : {ReadAhead::Extent::MayStopEarly, ReadAhead::Extent::Whole}) {
        std::vector<ReadPiece> pieces;
        AppendPieces(pieces, 0, {fileA, 0, a.size()}, 16384);
        ReadAhead stopped(pool, std::move(pieces), Summarise, extent);
        for (std::size_t k = 0; k < taken % 7; ++k) {
          ASSERT_NE(stopped.Next(), nullptr);
        }
      }
      std::vector<ReadPiece> pieces;
      AppendPieces(pieces, 0, {fileB, 0, b.size()}, kCapacity);
      ReadAhead next(pool, std::move(pieces), Summarise);
      std::uint64_t sum = 0;
      while (const ReadOutcome* read = next.Next()) {
        ASSERT_FALSE(read->Failed());
        sum += read->results[2];
      }
      EXPECT_EQ(sum, SumOf(b, 0, b.size()));
    }
  }
}

// What would let reads run over each other is refused before any read.
TEST_F(ReadAheadTest, APieceLargerThanASlotOrASecondReadAheadIsARangeError) {
  for (const unsigned threads : kThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ReadPool pool(Files(), threads, kCapacity);
    std::vector<ReadPiece> fits;
    AppendPieces(fits, 0, {fileA, 0, kCapacity}, kCapacity);
    const std::vector<ReadPiece> larger = {
        {0, {fileA, 0, kCapacity / 2}, FileBytes{fileB, 0, kCapacity / 2 + 1}}};
    EXPECT_THROW(ReadAhead(pool, larger), RangeError);
    {
      ReadAhead first(pool, fits);
      EXPECT_THROW(ReadAhead(pool, fits), RangeError);
      ASSERT_NE(first.Next(), nullptr);
      EXPECT_EQ(first.Next(), nullptr);
    }
    ReadAhead after(pool, fits);
    const ReadOutcome* read = after.Next();
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->Failed());
  }
}

TEST(AppendPieces, CutsWherePlacesPassMultiplesOfThePieceSize) {
  const struct {
    std::uint64_t place;
    std::size_t length;
    std::size_t pieceSize;
    std::vector<std::pair<std::uint64_t, std::size_t>> pieces;  // place, length
  } cases[] = {
      {0, 0, 4096, {}},
      {0, 4096, 4096, {{0, 4096}}},
      {0, 4097, 4096, {{0, 4096}, {4096, 1}}},
      {4095, 2, 4096, {{4095, 1}, {4096, 1}}},
      {100, 8192, 4096, {{100, 3996}, {4096, 4096}, {8192, 100}}},
      {5, 3, 1, {{5, 1}, {6, 1}, {7, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.place) + "+" + std::to_string(c.length));
    std::vector<ReadPiece> pieces;
    AppendPieces(pieces, c.place, {7, 1000, c.length}, c.pieceSize);
    ASSERT_EQ(pieces.size(), c.pieces.size());
    std::uint64_t offset = 1000;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      EXPECT_EQ(pieces[k].place, c.pieces[k].first);
      EXPECT_EQ(pieces[k].first.length, c.pieces[k].second);
      EXPECT_EQ(pieces[k].first.offset, offset);
      EXPECT_EQ(pieces[k].first.file, NativeHandle{7});
      EXPECT_FALSE(pieces[k].second);
      offset += pieces[k].first.length;
    }
  }
}

}  // namespace
