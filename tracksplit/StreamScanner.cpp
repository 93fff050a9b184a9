/*
 * Finds the stream markers by one of three searches, chosen by processor. The vector searches only
 * propose candidates, block by block; MarkerAt confirms each before it is stored, and
 * AppendMarkers covers the tail. Each list ends with size, so an empty view still gives one
 * element.
 */
#include "StreamScanner.h"

#include <bit>
#include <cstring>

#include "CandidateSearch.h"

namespace {

bool MarkerAt(const std::byte* position) {
  std::uint32_t word;
  std::memcpy(&word, position, sizeof word);
  return word == StreamMarker;
}

// Every position from `from` up to and including size - 4.
void AppendMarkers(const std::byte* view, std::uint32_t from, std::uint32_t size,
                   BoundaryList& boundaries) {
  // Without the size test, size - 4 would wrap for a short view: 3 gives 4294967295.
  for (std::uint32_t position = from; size >= 4 && position <= size - 4; ++position) {
    if (MarkerAt(view + position)) {
      boundaries.push_back(position);
    }
  }
}

BoundaryList FindWith(CandidateSearch search, const std::byte* view, std::uint32_t size) {
  BoundaryList boundaries;
  std::uint32_t position = 0;
  for (;;) {
    const CandidateBlock block = search(view, position, size);
    // Set before the exit test, because the tail scan resumes here even when the block has no
    // candidates.
    position = block.start;
    if (block.positions == 0) {
      break;
    }
    // Each pass clears the lowest set bit, which keeps offsets ascending: bits 10100 give position
    // + 2, then position + 4.
    for (std::uint64_t bits = block.positions; bits != 0; bits &= bits - 1) {
      const auto candidate = position + static_cast<std::uint32_t>(std::countr_zero(bits));
      if (MarkerAt(view + candidate)) {
        boundaries.push_back(candidate);
      }
    }
    position += kCandidateBlockSize;
  }
  // Fewer positions than a block are left: tried one by one.
  AppendMarkers(view, position, size, boundaries);
  boundaries.push_back(size);
  return boundaries;
}

using Search = BoundaryList (*)(const std::byte*, std::uint32_t);

Search FastestSearch() {
  if (ProcessorHasAvx2()) {
    return FindStreamOffsetsAvx2;
  }
  if (ProcessorHasSse2()) {
    return FindStreamOffsetsSse2;
  }
  return FindStreamOffsetsPlain;
}

}  // namespace

BoundaryList FindStreamOffsets(const std::byte* view, std::uint32_t size) {
  // Chosen on the first call and kept for later ones.
  static const Search fastest = FastestSearch();
  return fastest(view, size);
}

BoundaryList FindStreamOffsetsPlain(const std::byte* view, std::uint32_t size) {
  BoundaryList boundaries;
  AppendMarkers(view, 0, size, boundaries);
  boundaries.push_back(size);
  return boundaries;
}

BoundaryList FindStreamOffsetsSse2(const std::byte* view, std::uint32_t size) {
  return FindWith(NextCandidatesSse2, view, size);
}

BoundaryList FindStreamOffsetsAvx2(const std::byte* view, std::uint32_t size) {
  return FindWith(NextCandidatesAvx2, view, size);
}
