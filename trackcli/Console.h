#pragma once

#include <string>

// Where the command-line tool writes: its standard output and standard error.
// Texts are written as given; line ends are part of them.
class Console {
 public:
  virtual ~Console() = default;
  virtual void Out(const std::wstring& text) = 0;
  virtual void Error(const std::wstring& text) = 0;
};

// The process's own standard output and error: UTF-8 where they are files or
// pipes, the console's own wide text where they are a console window.
Console& StandardConsole();
