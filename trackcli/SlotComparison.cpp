#include "SlotComparison.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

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
  const auto buffer = static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk));
  const auto a = std::make_unique_for_overwrite<std::byte[]>(buffer);
  const auto b = std::make_unique_for_overwrite<std::byte[]>(buffer);
  // Small steps first: a stream file unlike its slot shows it in the first
  // page, and then costs no more than that page.
  std::size_t step = std::min<std::size_t>(buffer, 4096);
  for (std::uint64_t offset = 0; offset < size; offset += step, step = std::min(step * 2, buffer)) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, step));
    const auto at = static_cast<std::size_t>(offset);
    result.fault = CopyGuarded(a.get(), first + at, length);
    if (result.Faulted()) {
      result.faultedView = 0;
      return result;
    }
    result.fault = CopyGuarded(b.get(), second + at, length);
    if (result.Faulted()) {
      result.faultedView = 1;
      return result;
    }
    if (std::memcmp(a.get(), b.get(), length) == 0) {
      continue;
    }
    if (!result.firstDifference) {
      const auto [left, right] = std::mismatch(a.get(), a.get() + length, b.get());
      result.firstDifference = offset + static_cast<std::uint64_t>(left - a.get());
      (void)right;
      if (depth == CompareDepth::FirstDifference) {
        result.differingBytes = 1;
        return result;
      }
    }
    result.differingBytes += CountDiffering(a.get(), b.get(), length);
  }
  return result;
}
