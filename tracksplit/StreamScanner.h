#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/ProcessorFeatures.h"

// "KOVS", the four bytes that open every stream, as a little-endian word.
inline constexpr std::uint32_t StreamMarker = 0x53564F4B;

// Ascending offsets of every marker found, closed by the container's size:
// track k+1 spans element k up to element k+1.
using BoundaryList = std::vector<std::uint32_t>;

// Tries every byte position of the view, aligned or not, for the marker, with
// the fastest search the processor offers. Reads no byte at or past size.
BoundaryList FindStreamOffsets(const std::byte* view, std::uint32_t size);

// The searches FindStreamOffsets chooses from, for the tests, the fuzzer and
// the benchmarks; all give the same list. The plain loop compares four bytes
// at every position. The vector ones need SSE2 (every x86-64 and every
// processor the Windows builds are for) or AVX2 (ProcessorHasSse2, ProcessorHasAvx2).
BoundaryList FindStreamOffsetsPlain(const std::byte* view, std::uint32_t size);
BoundaryList FindStreamOffsetsSse2(const std::byte* view, std::uint32_t size);
BoundaryList FindStreamOffsetsAvx2(const std::byte* view, std::uint32_t size);
