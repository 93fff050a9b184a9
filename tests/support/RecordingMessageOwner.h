#pragma once

#include <string>
#include <vector>

#include "common/MessageOwner.h"

struct ShownMessage {
  std::wstring text;
  std::wstring title;
  MessageIcon icon = MessageIcon::None;

  bool operator==(const ShownMessage&) const = default;
};

// Stands in for the window: keeps every message box instead of showing it.
class RecordingMessageOwner : public MessageOwner {
 public:
  void ShowMessage(const std::wstring& text, const std::wstring& title, MessageIcon icon) override {
    shown.push_back({text, title, icon});
  }

  std::vector<ShownMessage> shown;
};
