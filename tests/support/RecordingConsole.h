#pragma once

#include <stdexcept>
#include <string>

#include "trackcli/Console.h"

// Stands in for the standard streams: keeps what the command writes to each.
class RecordingConsole final : public Console {
 public:
  std::wstring out;
  std::wstring err;
  bool failOut = false;  // every write to standard output fails, as on a full disk
  // The first write to standard output throws instead, as a text too long to
  // be built would.
  bool throwOnFirstOut = false;

 protected:
  SystemCallResult Write(ConsoleStream stream, const std::wstring& text) override {
    if (stream == ConsoleStream::Out && throwOnFirstOut) {
      throwOnFirstOut = false;
      throw std::length_error("basic_string::_M_create");
    }
    if (stream == ConsoleStream::Out && failOut) {
      return SystemCallResult::Failure(28);
    }
    (stream == ConsoleStream::Out ? out : err) += text;
    return SystemCallResult::Success();
  }
};
