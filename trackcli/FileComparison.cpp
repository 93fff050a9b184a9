#include "FileComparison.h"

#include <algorithm>
#include <bit>
#include <cstring>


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

FileComparison CompareFiles(FileSystem& fileSystem, NativeHandle first, std::uint64_t firstOffset,
                            NativeHandle second, std::uint64_t secondOffset, std::uint64_t size,
                            CompareDepth depth, std::span<std::byte> buffer) {
  FileComparison result;
  const std::size_t half = buffer.size() / 2;
  std::byte* const a = buffer.data();
  std::byte* const b = buffer.data() + half;
  // Small steps first: a stream file unlike its slot shows it in the first
  // page, and then costs no more than that page.
  std::size_t step = std::min<std::size_t>(half, 4096);
  for (std::uint64_t offset = 0; offset < size; offset += step, step = std::min(step * 2, half)) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, step));
    result.fault = fileSystem.ReadAt(first, firstOffset + offset, a, length);
    if (result.Failed()) {
      result.failedFile = 0;
      return result;
    }
    result.fault = fileSystem.ReadAt(second, secondOffset + offset, b, length);
    if (result.Failed()) {
      result.failedFile = 1;
      return result;
    }
    if (std::memcmp(a, b, length) == 0) {
      continue;
    }
    if (!result.firstDifference) {
      const auto [left, right] = std::mismatch(a, a + length, b);
      result.firstDifference = offset + static_cast<std::uint64_t>(left - a);
      (void)right;
      if (depth == CompareDepth::FirstDifference) {
        result.differingBytes = 1;
        return result;
      }
    }
    result.differingBytes += CountDiffering(a, b, length);
  }
  return result;
}
