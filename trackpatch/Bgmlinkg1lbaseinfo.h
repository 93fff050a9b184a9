#pragma once

#include <array>
#include <cstdint>

// The one known version of "BGMLink.g1l": where each of its 70 streams lives.
// Slot N runs from element N-1 up to element N (excluded); the 304 bytes
// before element 0 are the header, which is never touched.

inline constexpr std::uint32_t SlotCount = 70;
inline constexpr std::uint32_t ExpectedContainerSize = 161697584;

// Eight elements a row: the first row is elements 0 to 7.
// clang-format off
inline constexpr std::array<std::uint32_t, SlotCount + 1> SlotOffsets = {
    0x00000130, 0x0017BE7F, 0x003179A3, 0x00397147, 0x00556C5F, 0x0065D385, 0x007977D5, 0x0082EF85,
    0x00858648, 0x00886F1D, 0x008A81A2, 0x00929093, 0x00B7EC8D, 0x00DD7E7D, 0x0113F7A0, 0x014077FA,
    0x015DAC9E, 0x017CC85F, 0x01B0BCE7, 0x01D6D207, 0x020863BE, 0x022E62B6, 0x0253612C, 0x02737793,
    0x028F5F93, 0x02B1BA64, 0x02D71A3B, 0x030389A1, 0x0330B6B3, 0x03594B04, 0x037AF080, 0x0399C52C,
    0x03B74500, 0x03D7D66B, 0x03FCB812, 0x041992FE, 0x0435A8C4, 0x045B9B55, 0x0482E994, 0x049AFEB7,
    0x04D3F554, 0x04D588FB, 0x0501B189, 0x052A966C, 0x05583317, 0x058DA6EA, 0x05BA0376, 0x05E99660,
    0x061E5596, 0x0658BADF, 0x068002E8, 0x069F8D51, 0x06CC8E57, 0x06F1CBFF, 0x07065249, 0x07354F4C,
    0x07613D09, 0x079ADB77, 0x07BADBDC, 0x07D90333, 0x07FF7C6E, 0x082DF09C, 0x085775EC, 0x08A57C10,
    0x08CC7AC1, 0x08F9EF97, 0x092ABBB9, 0x093EFFA7, 0x0950533C, 0x09639668, 0x09A34F30,
};
// clang-format on

namespace bgmlinkg1lbaseinfo_checks {
constexpr bool AscendStrictly() {
  for (std::uint32_t i = 1; i <= SlotCount; ++i) {
    if (SlotOffsets[i] <= SlotOffsets[i - 1]) {
      return false;
    }
  }
  return true;
}
}  // namespace bgmlinkg1lbaseinfo_checks

static_assert(bgmlinkg1lbaseinfo_checks::AscendStrictly(), "slot offsets must ascend strictly");
static_assert(SlotOffsets[0] == 0x130, "the header is 304 bytes");
static_assert(SlotOffsets[SlotCount] == ExpectedContainerSize,
              "the last slot ends where the container does");

// The largest stream file slot N (1..70) takes.
constexpr std::uint32_t SlotSize(std::uint32_t slot) {
  return SlotOffsets[slot] - SlotOffsets[slot - 1];
}
