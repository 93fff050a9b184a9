#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "Bgmlinkg1lbaseinfo.h"

// Every slot's size, two slots a line: "1.SIZE   \t2.SIZE\n" and so on, after
// a header line; an odd last slot stands alone on its line. Built from a slot
// table alone (N+1 boundaries for N slots), the built-in one unless given.
std::wstring FormatSlotSizeReport(std::span<const std::uint32_t> offsets = SlotOffsets);
