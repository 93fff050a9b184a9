#pragma once

#include <string>

#include "Console.h"
#include "common/MessageOwner.h"
#include "common/SystemCallResult.h"

// Stands in for the window of the shared commands: each message box becomes
// one line on standard error. A box titled with an error code reads
// "TEXT (CODE: DESCRIPTION)"; any other "TITLE TEXT".
class ConsoleMessageOwner final : public MessageOwner {
 public:
  explicit ConsoleMessageOwner(Console& console) : console_(console) {}

  void ShowMessage(const std::wstring& text, const std::wstring& title, MessageIcon icon) override;

  // How many boxes the command showed: each one is a failure.
  int Shown() const { return shown_; }

 private:
  Console& console_;
  int shown_ = 0;
};

// One error line for a failed system call, as the owner writes it.
std::wstring SystemErrorLine(const std::wstring& text, SystemErrorCode code);
