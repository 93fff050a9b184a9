#pragma once

#include <cstddef>
#include <cstdint>

// The vector searches only look for "K" with "S" three bytes further on, a
// pair that random data holds about once in 64 KiB; the four-byte compare is
// left to the caller for the few positions that pass.
inline constexpr std::uint32_t kCandidateBlockSize = 64;
// A block of positions reads three bytes beyond its last position.
inline constexpr std::uint32_t kCandidateBlockReach = kCandidateBlockSize + 3;

struct CandidateBlock {
  std::uint32_t start = 0;
  // Bit i set: position start + i has "K" and, three bytes on, "S".
  std::uint64_t positions = 0;
};

// Goes through whole blocks from `from` on (from <= size) and returns the
// first one with a candidate. When no whole block is left, returns
// positions == 0 with start at the first position not gone through. Reads no
// byte at or past size. A leaf function: no vector value lives across a call,
// which keeps 32-byte spills off the Windows stack, aligned only to 16.
using CandidateSearch = CandidateBlock (*)(const std::byte* view, std::uint32_t from,
                                           std::uint32_t size);

CandidateBlock NextCandidatesSse2(const std::byte* view, std::uint32_t from, std::uint32_t size);
CandidateBlock NextCandidatesAvx2(const std::byte* view, std::uint32_t from, std::uint32_t size);
