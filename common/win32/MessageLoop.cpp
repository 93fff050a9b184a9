#include "MessageLoop.h"

bool ProcessMessage(HWND dialog) {
  MSG message;
  const BOOL got = GetMessageW(&message, nullptr, 0, 0);
  if (got == 0) {
    // A modal loop gives the quit back so that the outer loop ends too.
    PostQuitMessage(static_cast<int>(message.wParam));
    return false;
  }
  if (got < 0) {
    return false;
  }
  if (dialog == nullptr || !IsDialogMessageW(dialog, &message)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}
