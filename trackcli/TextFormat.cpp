#include "TextFormat.h"

std::wstring GroupedNumber(std::uint64_t value) {
  std::wstring digits = std::to_wstring(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) {
    digits.insert(at - 3, 1, L',');
  }
  return digits;
}

std::wstring Counted(std::uint64_t count, const wchar_t* singular, const wchar_t* plural) {
  return GroupedNumber(count) + L" " + (count == 1 ? singular : plural);
}

std::wstring HexOffset(std::uint32_t offset) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text(8, L'0');
  for (int i = 7; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[offset & 0xF];
    offset >>= 4;
  }
  return text;
}
