#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "../Console.h"
#include "common/Utf8.h"

namespace {

// Straight to the descriptor, so that a failed write is seen at once with
// its own code rather than at some later flush.
class PosixConsole final : public Console {
 public:
  // A reader that went away (`| head`) makes writes fail with EPIPE instead
  // of killing the process in the middle of a patch.
  PosixConsole() { std::signal(SIGPIPE, SIG_IGN); }

 protected:
  SystemCallResult Write(ConsoleStream stream, const std::wstring& text) override {
    const int descriptor = stream == ConsoleStream::Out ? STDOUT_FILENO : STDERR_FILENO;
    const std::string bytes = ToUtf8(text);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      const ssize_t written = write(descriptor, data, left);
      if (written < 0) {
        if (errno == EINTR) {
          continue;
        }
        return SystemCallResult::Failure(static_cast<SystemErrorCode>(errno));
      }
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    return SystemCallResult::Success();
  }
};

}  // namespace

Console& StandardConsole() {
  static PosixConsole console;
  return console;
}
