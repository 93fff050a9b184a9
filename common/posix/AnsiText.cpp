#include "../AnsiText.h"

// Outside Windows the only text file written holds ASCII; anything else would
// have no one-byte form in a Windows code page either.
std::string ToAnsiCodePage(const std::wstring& text) {
  std::string converted;
  converted.reserve(text.size());
  for (const wchar_t c : text) {
    converted += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return converted;
}
