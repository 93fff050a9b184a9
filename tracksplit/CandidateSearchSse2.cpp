/*
 * Does the search with four 16-byte vectors a round, joining their matches into one 64-bit mask.
 * The four results are first merged for a single test, so a block without candidates costs no mask
 * building.
 */
#include <emmintrin.h>

#include "CandidateSearch.h"

namespace {

[[gnu::target("sse2"), gnu::always_inline]] inline __m128i Load(const std::byte* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Bytes where "K" stands at a position and "S" three bytes on.
[[gnu::target("sse2"), gnu::always_inline]] inline __m128i Candidates(const std::byte* at) {
  return _mm_and_si128(_mm_cmpeq_epi8(Load(at), _mm_set1_epi8('K')),
                       _mm_cmpeq_epi8(Load(at + 3), _mm_set1_epi8('S')));
}

[[gnu::target("sse2"), gnu::always_inline]] inline std::uint64_t Bits(__m128i candidates,
                                                                      int shift) {
  // Widened before the shift, since a shift of 48 would not fit a 32-bit value.
  return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(candidates))} << shift;
}

}  // namespace

[[gnu::target("sse2")]] CandidateBlock NextCandidatesSse2(const std::byte* view, std::uint32_t from,
                                                          std::uint32_t size) {
  // The subtraction cannot wrap: from starts no higher than size, and 64 is added only while at
  // least 67 bytes remain.
  for (; size - from >= kCandidateBlockReach; from += kCandidateBlockSize) {
    const std::byte* block = view + from;
    const __m128i a = Candidates(block);
    const __m128i b = Candidates(block + 16);
    const __m128i c = Candidates(block + 32);
    const __m128i d = Candidates(block + 48);
    const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    if (_mm_movemask_epi8(any) != 0) {
      // A "K" at offset 20 with "S" at 23 sets bit 4 of b, which the shift by 16 makes bit 20.
      return {from, Bits(a, 0) | Bits(b, 16) | Bits(c, 32) | Bits(d, 48)};
    }
  }
  return {from, 0};
}
