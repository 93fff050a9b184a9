/*
 * Turns system error codes into one line of text and sorts a few of them into kinds a caller can
 * act on. OwnFinding is asked first, so only codes it has no text for reach FormatMessageW.
 */
#include "../SystemErrorText.h"

#include <windows.h>

std::wstring DescribeSystemError(SystemErrorCode code) {
  if (const wchar_t* own = OwnFinding(code)) {
    return own;
  }
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) {
    return L"unknown error";
  }
  std::wstring text(buffer, length);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER made the system allocate the buffer, so it goes back through
  // LocalFree once text holds a copy.
  LocalFree(buffer);
  // The system's texts end in a line break; the error line must stay one line.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  return text;
}

bool IsMissingFile(SystemErrorCode code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool IsInUse(SystemErrorCode code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

bool IsNameTooLong(SystemErrorCode code) { return code == ERROR_FILENAME_EXCED_RANGE; }
