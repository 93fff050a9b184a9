#pragma once

#include <cstdint>
#include <string>

// "3:05.23": a duration in minutes, seconds and hundredths.
std::wstring Duration(std::int64_t samples, int rate);

// What a line tells of a stream: "3:05.23, 44,100 Hz, 2 channels, loop from
// 0:12.50 (sample 551,250)" or "…, no loop point".
std::wstring StreamFacts(std::int64_t samples, int rate, int channels, std::int64_t loopStart);

// "0.62": a libvorbis quality as the lines show it, to the thousandth.
std::wstring QualityText(float quality);
