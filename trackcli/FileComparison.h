#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/FileSystem.h"
#include "common/ReadAhead.h"
#include "common/SystemCallResult.h"

// Ranges of two open files compared a piece at a time, each piece of the
// two read side by side and compared on the pool's threads: a file that
// shrank is a failed read.
struct FileComparison {
  SystemCallResult fault = SystemCallResult::Success();
  // Which file's read failed: 0 the first, 1 the second.
  int failedFile = 0;
  std::uint64_t differingBytes = 0;
  std::optional<std::uint64_t> firstDifference;  // from the ranges' start

  bool Failed() const { return fault.Failed(); }
};

enum class CompareDepth {
  FirstDifference,  // stops there: differingBytes then only tells whether any differ
  EveryByte,        // counts every differing byte
};

FileComparison CompareFiles(ReadPool& pool, NativeHandle first, std::uint64_t firstOffset,
                            NativeHandle second, std::uint64_t secondOffset, std::uint64_t size,
                            CompareDepth depth);
