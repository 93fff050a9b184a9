#include <windows.h>

#include "../Console.h"
#include "common/Utf8.h"

namespace {

// A console window shows wide text as it is; a file or pipe gets UTF-8, and
// "\n" stays "\n" so that output compares byte for byte across platforms.
void Put(DWORD which, const std::wstring& text) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return;
  }
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(handle, &mode)) {
    WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  const std::string bytes = ToUtf8(text);
  WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

class Win32Console final : public Console {
 public:
  void Out(const std::wstring& text) override { Put(STD_OUTPUT_HANDLE, text); }
  void Error(const std::wstring& text) override { Put(STD_ERROR_HANDLE, text); }
};

}  // namespace

Console& StandardConsole() {
  static Win32Console console;
  return console;
}
