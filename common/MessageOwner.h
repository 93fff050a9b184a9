#pragma once

#include <string>

enum class MessageIcon { None, Error };

// The window that owns the program's message boxes.
class MessageOwner {
 public:
  virtual ~MessageOwner() = default;
  // A modal box with one OK button; returns when the user has closed it.
  virtual void ShowMessage(const std::wstring& text, const std::wstring& title,
                           MessageIcon icon) = 0;
};
