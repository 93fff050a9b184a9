/*
 * Builds the message and the caption of an error display by plain text edits, without system
 * calls.
 */
#include "ExceptionDisplay.h"

#include <cwctype>

std::wstring ExceptionDisplayText(const std::wstring& message) {
  // Compares character codes: "!" (33) lies below "." (46) and stays, while "?" (63) gets a full
  // stop.
  if (message.empty() || message.back() <= L'.') {
    return message;
  }
  return message + L'.';
}

std::wstring ApplicationTitleFromPath(const std::wstring& programPath) {
  const std::size_t separator = programPath.find_last_of(L"\\/:");
  std::wstring name =
      separator == std::wstring::npos ? programPath : programPath.substr(separator + 1);
  const std::size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) {
    name.erase(dot);
  }
  for (std::size_t i = 1; i < name.size(); ++i) {
    name[i] = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(name[i])));
  }
  return name;
}
