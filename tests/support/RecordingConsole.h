#pragma once

#include <string>

#include "trackcli/Console.h"

// Stands in for the standard streams: keeps what the command writes to each.
class RecordingConsole final : public Console {
 public:
  std::wstring out;
  std::wstring err;
  bool failOut = false;  // every write to standard output fails, as on a full disk

 protected:
  SystemCallResult Write(ConsoleStream stream, const std::wstring& text) override {
    if (stream == ConsoleStream::Out && failOut) {
      return SystemCallResult::Failure(28);
    }
    (stream == ConsoleStream::Out ? out : err) += text;
    return SystemCallResult::Success();
  }
};
