#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// "KOVS", the four bytes that open every stream, as a little-endian word.
inline constexpr std::uint32_t StreamMarker = 0x53564F4B;

// Ascending offsets of every marker found, closed by the container's size:
// track k+1 spans element k up to element k+1.
using BoundaryList = std::vector<std::uint32_t>;

// Tries every byte position of the view, aligned or not, for the marker.
BoundaryList FindStreamOffsets(const std::byte* view, std::uint32_t size);
