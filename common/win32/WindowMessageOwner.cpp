/*
 * Shows a message box with an OK button, blocking until the user closes it.
 */
#include "WindowMessageOwner.h"

void WindowMessageOwner::ShowMessage(const std::wstring& text, const std::wstring& title,
                                     MessageIcon icon) {
  const UINT style = MB_OK | (icon == MessageIcon::Error ? MB_ICONERROR : 0u);
  MessageBoxW(window_, text.c_str(), title.c_str(), style);
}
