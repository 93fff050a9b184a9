#include "StreamScanner.h"

#include <cstring>

BoundaryList FindStreamOffsets(const std::byte* view, std::uint32_t size) {
  BoundaryList boundaries;
  for (std::uint32_t position = 0; size >= 4 && position <= size - 4; ++position) {
    std::uint32_t word;
    std::memcpy(&word, view + position, sizeof word);
    if (word == StreamMarker) {
      boundaries.push_back(position);
    }
  }
  boundaries.push_back(size);
  return boundaries;
}
