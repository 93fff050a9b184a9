#include "SlotComparison.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "common/GuardedCopy.h"

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;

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

ViewComparison CompareViews(const std::byte* first, const std::byte* second, std::uint64_t size,
                            CompareDepth depth) {
  ViewComparison result;
  std::vector<std::byte> a(static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk)));
  std::vector<std::byte> b(a.size());
  for (std::uint64_t offset = 0; offset < size; offset += kChunk) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, kChunk));
    const auto at = static_cast<std::size_t>(offset);
    result.fault = CopyGuarded(a.data(), first + at, length);
    if (result.Faulted()) {
      result.faultedView = 0;
      return result;
    }
    result.fault = CopyGuarded(b.data(), second + at, length);
    if (result.Faulted()) {
      result.faultedView = 1;
      return result;
    }
    if (std::memcmp(a.data(), b.data(), length) == 0) {
      continue;
    }
    if (!result.firstDifference) {
      const auto [left, right] =
          std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(length), b.begin());
      result.firstDifference = offset + static_cast<std::uint64_t>(left - a.begin());
      (void)right;
      if (depth == CompareDepth::FirstDifference) {
        result.differingBytes = 1;
        return result;
      }
    }
    result.differingBytes += CountDiffering(a.data(), b.data(), length);
  }
  return result;
}
