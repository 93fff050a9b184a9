/*
 * Writes each message box of the shared commands as a line on standard error and counts it. The
 * title decides the form: one that parses as an error code is replaced by the code and its
 * description, any other is printed before the text.
 */
#include "ConsoleMessageOwner.h"

#include <cstdint>

#include "SystemErrorText.h"
#include "common/SystemError.h"

namespace {

// ShowSystemError's titles are the code in decimal, nothing else.
bool ParseErrorCodeTitle(const std::wstring& title, SystemErrorCode& code) {
  // Ten digits are enough for 4294967295 and cannot overflow the 64-bit value.
  if (title.empty() || title.size() > 10) {
    return false;
  }
  std::uint64_t value = 0;
  for (const wchar_t c : title) {
    if (c < L'0' || c > L'9') {
      return false;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - L'0');
  }
  code = static_cast<SystemErrorCode>(value);
  // On false, code may already hold a truncated value: 4294967296 leaves 0 there.
  return value <= 0xFFFFFFFFu;
}

}  // namespace

std::wstring SystemErrorLine(const std::wstring& text, SystemErrorCode code) {
  return text + L" (" + FormatErrorCode(code) + L": " + DescribeSystemError(code) + L")";
}

void ConsoleMessageOwner::ShowMessage(const std::wstring& text, const std::wstring& title,
                                      MessageIcon /*icon*/) {
  ++shown_;
  SystemErrorCode code = 0;
  if (ParseErrorCodeTitle(title, code)) {
    console_.Error(SystemErrorLine(text, code) + L"\n");
  } else {
    console_.Error(title + L" " + text + L"\n");
  }
}
