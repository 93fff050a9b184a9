#pragma once

#include <string>
#include <vector>

#include "common/MessageOwner.h"
#include "common/SystemCallResult.h"

struct ShownMessage {
  std::wstring text;
  std::wstring title;
  MessageIcon icon = MessageIcon::None;

  bool operator==(const ShownMessage&) const = default;
};

// The box of a failed system call: the step's text, and the code as its title.
inline ShownMessage SystemMessage(const wchar_t* text, SystemErrorCode code) {
  return {text, std::to_wstring(code), MessageIcon::None};
}

// Stands in for the window: keeps every message box instead of showing it.
class RecordingMessageOwner : public MessageOwner {
 public:
  void ShowMessage(const std::wstring& text, const std::wstring& title, MessageIcon icon) override {
    shown.push_back({text, title, icon});
  }

  std::vector<ShownMessage> shown;
};
