/*
 * Turns exceptions that leave a handler into an error box, so they do not reach the caller of
 * RunHandler.
 */
#include "ExceptionBox.h"

#include <string>

#include "../ExceptionDisplay.h"
#include "WindowMessageOwner.h"

namespace {

// The program sets no title, so the caption comes from the program's file.
std::wstring ApplicationTitle() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A result equal to the buffer size means the path was cut off. The buffer then doubles, from
    // 260 to 520 characters at first, and the call is repeated.
    if (length < path.size()) {
      path.resize(length);
      return ApplicationTitleFromPath(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

void ShowException(HWND owner, const LibraryException& exception) {
  WindowMessageOwner(owner).ShowMessage(ExceptionDisplayText(exception.Message()),
                                        ApplicationTitle(), MessageIcon::Error);
}

void RunHandler(const std::function<void()>& handler, const std::function<HWND()>& owner) {
  try {
    handler();
  } catch (const LibraryException& exception) {
    ShowException(owner(), exception);
  } catch (...) {
    ShowException(owner(), LibraryException(L""));
  }
}
