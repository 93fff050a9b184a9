#pragma once

#include <windows.h>

#include "../MessageOwner.h"

// Message boxes owned by a window, through MessageBoxW.
class WindowMessageOwner : public MessageOwner {
 public:
  explicit WindowMessageOwner(HWND window) : window_(window) {}

  void ShowMessage(const std::wstring& text, const std::wstring& title, MessageIcon icon) override;

 private:
  HWND window_;
};
