/*
 * Formats track list lines; end must not be below start, or the unsigned size wraps.
 */
#include "TrackList.h"

std::wstring Hex8(std::uint32_t value) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text(8, L'0');
  // Fills from the right: 0x1A puts A at 7, 1 at 6.
  for (int i = 7; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return text;
}

std::wstring FormatTrackListLine(std::uint32_t track, std::uint32_t start, std::uint32_t end) {
  return std::to_wstring(track) + L' ' + Hex8(start) + L'~' + Hex8(end) + L' ' + Hex8(end - start) +
         L"\r\n";
}
