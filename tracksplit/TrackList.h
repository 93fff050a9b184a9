#pragma once

#include <cstdint>
#include <string>

// One line of "bgmlist.txt": N, START~END and SIZE as eight upper-case hex
// digits, CR LF.
std::wstring FormatTrackListLine(std::uint32_t track, std::uint32_t start, std::uint32_t end);
