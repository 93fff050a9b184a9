/*
 * Converts in two passes: the first call only measures, the second fills a string of that size.
 */
#include "../AnsiText.h"

#include <windows.h>

std::string ToAnsiCodePage(const std::wstring& text) {
  // WideCharToMultiByte treats a zero length as an error.
  if (text.empty()) {
    return {};
  }
  const int wideLength = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_ACP, 0, text.data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), wideLength, converted.data(), length, nullptr,
                      nullptr);
  return converted;
}
