#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/SystemCallResult.h"

// Two views of mapped files compared a chunk at a time, each chunk first
// copied out guarded: a file shrunk under its mapping is then a failed read,
// not a crash.
struct ViewComparison {
  SystemCallResult fault = SystemCallResult::Success();
  // Which view faulted: 0 the first, 1 the second.
  int faultedView = 0;
  std::uint64_t differingBytes = 0;
  std::optional<std::uint64_t> firstDifference;

  bool Faulted() const { return fault.Failed(); }
};

enum class CompareDepth {
  FirstDifference,  // stops there: differingBytes then only tells whether any differ
  EveryByte,        // counts every differing byte
};

ViewComparison CompareViews(const std::byte* first, const std::byte* second, std::uint64_t size,
                            CompareDepth depth);
