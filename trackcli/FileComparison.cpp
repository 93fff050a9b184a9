#include "FileComparison.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The differing bytes of two equal-length buffers, a word at a time: a byte
// loop over a whole container costs seconds in the checked build.
std::uint64_t CountDiffering(const std::byte* a, const std::byte* b, std::size_t size) {
  std::uint64_t count = 0;
  std::size_t at = 0;
  for (; at + sizeof(std::uint64_t) <= size; at += sizeof(std::uint64_t)) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    std::uint64_t d = x ^ y;
    d |= d >> 4;
    d |= d >> 2;
    d |= d >> 1;
    // The eight low bits summed into the top byte by one multiply: popcount
    // is a library call on processors the build cannot assume have it.
    count += ((d & 0x0101010101010101u) * 0x0101010101010101u) >> 56;
  }
  for (; at < size; ++at) {
    count += a[at] != b[at] ? 1 : 0;
  }
  return count;
}

// The first piece is one page: a stream file unlike its slot shows it there,
// and then costs no more than that page. Then pieces of a quarter MiB, the
// pair of them within the pool's capacity.
constexpr std::size_t kFirstPiece = 4096;

std::size_t Step(const ReadPool& pool) {
  return std::min<std::size_t>(pool.PieceCapacity() / 2, 256 * 1024);
}

std::size_t FirstPieceLength(std::size_t step) { return std::min(step, kFirstPiece); }

// Pieces of one pair from offset on (0: the first piece alone, when
// firstOnly), each owned by the pair's number.
void AppendPairPieces(const ComparedRanges& pair, std::size_t number, std::size_t step,
                      bool firstOnly, std::uint64_t offset, std::vector<ReadPiece>& pieces,
                      std::vector<std::size_t>& owners) {
  while (offset < pair.size) {
    const std::size_t wanted = offset == 0 ? FirstPieceLength(step) : step;
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(pair.size - offset, wanted));
    pieces.push_back({offset,
                      {pair.first, pair.firstOffset + offset, length},
                      FileBytes{pair.second, pair.secondOffset + offset, length}});
    owners.push_back(number);
    offset += length;
    if (firstOnly) {
      return;
    }
  }
}

}  // namespace

FileComparison CompareFiles(ReadPool& pool, NativeHandle first, std::uint64_t firstOffset,
                            NativeHandle second, std::uint64_t secondOffset, std::uint64_t size,
                            CompareDepth depth) {
  const ComparedRanges pair{first, firstOffset, second, secondOffset, size};
  return CompareFilesTogether(pool, {&pair, 1}, depth).front();
}

std::vector<FileComparison> CompareFilesTogether(ReadPool& pool,
                                                 std::span<const ComparedRanges> pairs,
                                                 CompareDepth depth) {
  // A piece's result: where in it the first difference lies (its length if
  // none), and how many bytes differ.
  const auto compare = [depth](const ReadPiece& piece, std::span<const std::byte> bytes,
                               std::vector<std::uint64_t>& found) {
    const std::size_t length = piece.first.length;
    const std::byte* const a = bytes.data();
    const std::byte* const b = bytes.data() + length;
    if (std::memcmp(a, b, length) == 0) {
      found = {length, 0};
      return;
    }
    const std::size_t at = static_cast<std::size_t>(std::mismatch(a, a + length, b).first - a);
    found = {at, depth == CompareDepth::EveryByte ? CountDiffering(a, b, length) : 1};
  };
  std::vector<FileComparison> results(pairs.size());
  std::vector<bool> settled(pairs.size(), false);    // failed, or a difference was enough
  std::vector<std::uint64_t> next(pairs.size(), 0);  // each pair's first byte not yet read
  const std::size_t step = Step(pool);
  // The pairs not settled, from their next byte on; false when one settled
  // with pieces of its own still to come: those are not read, and the
  // reads begin again without it, as a pair compared alone stops there.
  const auto take = [&](bool firstOnly) {
    std::vector<ReadPiece> pieces;
    std::vector<std::size_t> owners;
    for (std::size_t number = 0; number < pairs.size(); ++number) {
      if (!settled[number]) {
        AppendPairPieces(pairs[number], number, step, firstOnly, next[number], pieces, owners);
      }
    }
    ReadAhead reads(pool, std::move(pieces), compare, ReadAhead::Extent::Whole, 2);
    for (std::size_t k = 0; const ReadOutcome* piece = reads.Next(); ++k) {
      const std::size_t owner = owners[k];
      FileComparison& result = results[owner];
      next[owner] = piece->piece->place + piece->piece->first.length;
      if (piece->Failed()) {
        result.fault = piece->read;
        result.failedFile = piece->failedRead;
        settled[owner] = true;
      } else if (const std::uint64_t differing = piece->results[1]; differing != 0) {
        if (!result.firstDifference) {
          result.firstDifference = piece->piece->place + piece->results[0];
        }
        if (depth == CompareDepth::FirstDifference) {
          result.differingBytes = 1;
          settled[owner] = true;
        } else {
          result.differingBytes += differing;
        }
      }
      if (settled[owner] && k + 1 < owners.size() && owners[k + 1] == owner) {
        return false;
      }
    }
    return true;
  };
  // The first pages first, unless every byte is counted: then every byte is
  // read anyway.
  if (depth == CompareDepth::FirstDifference) {
    take(true);
  }
  while (!take(false)) {
  }
  return results;
}
