/*
 * Searches 64 positions a round with two 32-byte vectors and packs the matches of the first block
 * that has some into one mask. It needs a processor with AVX2, which the caller must make sure of.
 */
#include <immintrin.h>

#include "CandidateSearch.h"

namespace {

// Unaligned, because the compare for "S" loads from three bytes further on.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Load(const std::byte* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Bytes where "K" stands at a position and "S" three bytes on.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Candidates(const std::byte* at) {
  return _mm256_and_si256(_mm256_cmpeq_epi8(Load(at), _mm256_set1_epi8('K')),
                          _mm256_cmpeq_epi8(Load(at + 3), _mm256_set1_epi8('S')));
}

[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t Bits(__m256i candidates,
                                                                      int shift) {
  // Going through an unsigned 32-bit value keeps a match at position 31, the sign bit, from
  // spreading into the upper half.
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(candidates))} << shift;
}

}  // namespace

[[gnu::target("avx2")]] CandidateBlock NextCandidatesAvx2(const std::byte* view, std::uint32_t from,
                                                          std::uint32_t size) {
  // With 67 bytes left, the last load covers bytes 35 to 66.
  for (; size - from >= kCandidateBlockReach; from += kCandidateBlockSize) {
    const std::byte* block = view + from;
    const __m256i low = Candidates(block);
    const __m256i high = Candidates(block + 32);
    const __m256i any = _mm256_or_si256(low, high);
    if (!_mm256_testz_si256(any, any)) {
      return {from, Bits(low, 0) | Bits(high, 32)};
    }
  }
  return {from, 0};
}
