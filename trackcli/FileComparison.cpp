#include "FileComparison.h"

#include <algorithm>
#include <bit>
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
    count += static_cast<std::uint64_t>(std::popcount(d & 0x0101010101010101u));
  }
  for (; at < size; ++at) {
    count += a[at] != b[at] ? 1 : 0;
  }
  return count;
}

}  // namespace

FileComparison CompareFiles(ReadPool& pool, NativeHandle first, std::uint64_t firstOffset,
                            NativeHandle second, std::uint64_t secondOffset, std::uint64_t size,
                            CompareDepth depth) {
  // A small step first: a stream file unlike its slot shows it in the first
  // page, and then costs no more than that page. Then pieces of a quarter
  // MiB, the pair of them within the pool's capacity.
  const std::size_t step = std::min<std::size_t>(pool.PieceCapacity() / 2, 256 * 1024);
  std::vector<ReadPiece> pieces;
  for (std::uint64_t offset = 0; offset < size;) {
    const std::size_t wanted = offset == 0 ? std::min<std::size_t>(step, 4096) : step;
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, wanted));
    pieces.push_back({offset,
                      {first, firstOffset + offset, length},
                      FileBytes{second, secondOffset + offset, length}});
    offset += length;
  }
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
  FileComparison result;
  ReadAhead reads(
      pool, std::move(pieces), compare,
      depth == CompareDepth::EveryByte ? ReadAhead::Extent::Whole : ReadAhead::Extent::MayStopEarly,
      2);
  while (const ReadOutcome* piece = reads.Next()) {
    if (piece->Failed()) {
      result.fault = piece->read;
      result.failedFile = piece->failedRead;
      return result;
    }
    const std::uint64_t differing = piece->results[1];
    if (differing == 0) {
      continue;
    }
    if (!result.firstDifference) {
      result.firstDifference = piece->piece->place + piece->results[0];
      if (depth == CompareDepth::FirstDifference) {
        result.differingBytes = 1;
        return result;
      }
    }
    result.differingBytes += differing;
  }
  return result;
}
