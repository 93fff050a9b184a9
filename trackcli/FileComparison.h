#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/FileSystem.h"
#include "common/SystemCallResult.h"

// Ranges of two open files compared a piece at a time, read with positioned
// reads into the two halves of one buffer: a file that shrank is a failed
// read.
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

FileComparison CompareFiles(FileSystem& fileSystem, NativeHandle first, std::uint64_t firstOffset,
                            NativeHandle second, std::uint64_t secondOffset, std::uint64_t size,
                            CompareDepth depth, std::span<std::byte> buffer);
