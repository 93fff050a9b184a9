#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

// A range of one open file to compare with as many bytes of another.
struct ComparedRanges {
  NativeHandle first = 0;
  std::uint64_t firstOffset = 0;
  NativeHandle second = 0;
  std::uint64_t secondOffset = 0;
  std::uint64_t size = 0;
};

// Each pair compared as CompareFiles compares it, all in one run of reads:
// the first page of every pair, then the rest of those that did not differ
// there. Small files one after another would leave most threads waiting at
// the end of each.
std::vector<FileComparison> CompareFilesTogether(ReadPool& pool,
                                                 std::span<const ComparedRanges> pairs,
                                                 CompareDepth depth);
