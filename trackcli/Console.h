#pragma once

#include <optional>
#include <string>

#include "common/FileIdentity.h"
#include "common/SystemCallResult.h"

enum class ConsoleStream { Out, Error };

// Where the command-line tool writes: its standard output and standard error.
// Texts are written as given; line ends are part of them. A write that fails
// is remembered, never fatal: the command goes on to its end, and the lost
// output then makes the exit status a failure.
class Console {
 public:
  virtual ~Console() = default;

  void Out(const std::wstring& text) { Put(ConsoleStream::Out, text); }
  void Error(const std::wstring& text) { Put(ConsoleStream::Error, text); }

  bool OutputLost() const { return outLost_ || errorLost_; }
  bool StandardOutputLost() const { return outLost_; }
  // The code of standard output's first failed write.
  SystemErrorCode StandardOutputError() const { return outError_; }

  // The file on the disk the stream writes into, if it is one; nothing for a
  // terminal, a pipe or a stream the program was started without.
  virtual std::optional<FileIdentity> StreamFile(ConsoleStream /*stream*/) const {
    return std::nullopt;
  }

 protected:
  virtual SystemCallResult Write(ConsoleStream stream, const std::wstring& text) = 0;

 private:
  void Put(ConsoleStream stream, const std::wstring& text) {
    const SystemCallResult written = Write(stream, text);
    if (!written.Failed()) {
      return;
    }
    if (stream == ConsoleStream::Error) {
      errorLost_ = true;
    } else if (!outLost_) {
      outLost_ = true;
      outError_ = written.ErrorCode();
    }
  }

  bool outLost_ = false;
  bool errorLost_ = false;
  SystemErrorCode outError_ = 0;
};

// The process's own standard output and error: UTF-8 where they are files or
// pipes, the console's own wide text where they are a console window. Taken
// before any file is opened: a stream the process was started without must
// not be given to one of the program's files, and writing to it is lost
// output.
Console& StandardConsole();
