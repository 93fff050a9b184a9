#pragma once

#include <cstdint>
#include <span>

#include "Bgmlinkg1lbaseinfo.h"

// Where a container's streams live: slot N (1-based) runs from offsets[N-1]
// up to offsets[N] (excluded), and the last offset is the container's size.
// The built-in table is the one known container's; the command-line tool can
// take another from an exporter's track list.
struct SlotTable {
  std::span<const std::uint32_t> offsets;

  std::uint32_t Count() const { return static_cast<std::uint32_t>(offsets.size() - 1); }
  std::uint32_t Start(std::uint32_t slot) const { return offsets[slot - 1]; }
  // The largest stream file slot N takes.
  std::uint32_t Size(std::uint32_t slot) const { return offsets[slot] - offsets[slot - 1]; }
  std::uint32_t ContainerSize() const { return offsets.back(); }
};

inline SlotTable BuiltInSlotTable() { return {SlotOffsets}; }
