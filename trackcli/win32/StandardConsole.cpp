#include <windows.h>

#include "../Console.h"
#include "common/Utf8.h"
#include "common/win32/AllBytes.h"

namespace {

// A console window shows wide text as it is; a file or pipe gets UTF-8, and
// "\n" stays "\n" so that output compares byte for byte across platforms.
class Win32Console final : public Console {
 public:
  std::optional<FileIdentity> StreamFile(ConsoleStream stream) const override {
    return StandardStreamIdentity(stream == ConsoleStream::Out ? 1 : 2);
  }

 protected:
  SystemCallResult Write(ConsoleStream stream, const std::wstring& text) override {
    const HANDLE handle =
        GetStdHandle(stream == ConsoleStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
      return SystemCallResult::Failure(ERROR_INVALID_HANDLE);
    }
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(handle, &mode)) {
      if (!WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        return SystemCallResult::Failure(GetLastError());
      }
      return SystemCallResult::Success();
    }
    const std::string bytes = ToUtf8(text);
    return WriteAllBytes(handle, reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
  }
};

}  // namespace

Console& StandardConsole() {
  static Win32Console console;
  return console;
}
