/*
 * Judges a file name in stages: first whether it has the shape digits, dot, kvs, then whether the
 * number is a slot, then whether it is spelled as expected. Nothing is returned both for a correct
 * name and for one of another shape, so a caller cannot tell those two apart from the result.
 */
#include "SlotFileNames.h"

#include <algorithm>
#include <cwctype>

namespace {

bool IsKvsInAnyCase(const std::wstring& extension) {
  if (extension.size() != 3) {
    return false;
  }
  const wchar_t* expected = L"kvs";
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::towlower(static_cast<std::wint_t>(extension[i])) !=
        static_cast<std::wint_t>(expected[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::wstring> WhyNotASlotFile(const std::wstring& name, std::uint32_t slotCount,
                                            bool caseSensitive) {
  // The first dot counts, so "5.kvs.bak" has the extension "kvs.bak" and is passed over.
  const std::size_t dot = name.find(L'.');
  if (dot == 0 || dot == std::wstring::npos || !IsKvsInAnyCase(name.substr(dot + 1))) {
    return std::nullopt;
  }
  const std::wstring digits = name.substr(0, dot);
  // Held at a value above any slot count; the message quotes the digits.
  constexpr std::uint64_t kAboveAnySlot = std::uint64_t{1} << 32;
  std::uint64_t number = 0;
  for (const wchar_t c : digits) {
    if (c < L'0' || c > L'9') {
      return std::nullopt;
    }
    // The cap keeps a long run of digits from wrapping round to a valid slot number.
    number = std::min(number * 10 + static_cast<std::uint64_t>(c - L'0'), kAboveAnySlot);
  }
  const std::wstring slots = L"(the slots are 1 to " + std::to_wstring(slotCount) + L")";
  if (number == 0 || number > slotCount) {
    // Drops leading zeros but keeps one digit: "0071" is quoted as 71, "000" as 0.
    const std::size_t significant = std::min(digits.find_first_not_of(L'0'), digits.size() - 1);
    return L"there is no slot " + digits.substr(significant) + L" " + slots;
  }
  const std::wstring canonical =
      L"(slot " + std::to_wstring(number) + L"'s file is " + std::to_wstring(number) + L".kvs)";
  if (digits[0] == L'0') {
    return L"a leading zero " + canonical;
  }
  if (caseSensitive && name.substr(dot) != L".kvs") {
    return L"the extension is not .kvs in lower case " + canonical;
  }
  return std::nullopt;
}
