#pragma once

#include <cstdint>
#include <string>

// Eight upper-case hexadecimal digits, zero-padded, no prefix.
std::wstring Hex8(std::uint32_t value);

// One line of "bgmlist.txt": N, START~END and SIZE as eight upper-case hex
// digits, CR LF.
std::wstring FormatTrackListLine(std::uint32_t track, std::uint32_t start, std::uint32_t end);
