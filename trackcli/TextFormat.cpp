/*
 * Writes counts for people to read, with commas between thousands.
 */
#include "TextFormat.h"

std::wstring GroupedNumber(std::uint64_t value) {
  std::wstring digits = std::to_wstring(value);
  // Works from the right, so positions still to come don't shift: 1234567 becomes 1234,567, then
  // 1,234,567.
  for (std::size_t at = digits.size(); at > 3; at -= 3) {
    digits.insert(at - 3, 1, L',');
  }
  return digits;
}

std::wstring Counted(std::uint64_t count, const wchar_t* singular, const wchar_t* plural) {
  return GroupedNumber(count) + L" " + (count == 1 ? singular : plural);
}
