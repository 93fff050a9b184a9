/*
 * Turns a stream's numbers into the short texts shown to the user. StreamFacts builds its line
 * from Duration, used for both the length and the loop start, and from the grouped numbers of
 * TextFormat.h.
 */
#include "StreamFacts.h"

#include <cstdio>

#include "TextFormat.h"

std::wstring Duration(std::int64_t samples, int rate) {
  // Half the rate is added so the division rounds to the nearest hundredth; a rate of zero or less
  // gives 0:00.00. 551,250 samples at 44,100 Hz make 1250 hundredths, shown as 0:12.50.
  const std::int64_t hundredths = rate > 0 ? (samples * 100 + rate / 2) / rate : 0;
  wchar_t text[32];
  std::swprintf(text, 32, L"%lld:%02lld.%02lld", static_cast<long long>(hundredths / 6000),
                static_cast<long long>(hundredths / 100 % 60),
                static_cast<long long>(hundredths % 100));
  return text;
}

std::wstring StreamFacts(std::int64_t samples, int rate, int channels, std::int64_t loopStart) {
  std::wstring facts = Duration(samples, rate) + L", " +
                       GroupedNumber(static_cast<std::uint64_t>(rate)) + L" Hz, " +
                       Counted(static_cast<std::uint64_t>(channels), L"channel", L"channels");
  if (loopStart == 0) {
    return facts + L", no loop point";
  }
  return facts + L", loop from " + Duration(loopStart, rate) + L" (sample " +
         GroupedNumber(static_cast<std::uint64_t>(loopStart)) + L")";
}

std::wstring QualityText(float quality) {
  wchar_t text[16];
  std::swprintf(text, 16, L"%.3f", static_cast<double>(quality));
  std::wstring shown = text;
  // The point stops this loop, so zeros before it stay: 1.000 becomes "1." and then "1". A tiny
  // negative such as -0.0004 ends as "-0", hence the last check.
  while (shown.back() == L'0') {
    shown.pop_back();
  }
  if (shown.back() == L'.') {
    shown.pop_back();
  }
  return shown == L"-0" ? L"0" : shown;
}
