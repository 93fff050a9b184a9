#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "../Console.h"
#include "common/Utf8.h"
#include "common/posix/AllBytes.h"

namespace {

constexpr int kStandardDescriptors = 3;

// A process started with descriptor 0, 1 or 2 closed would hand that number
// to the first file it opens, and standard output would then be written into
// the container. Each closed one is taken by /dev/null before anything is
// opened; the console remembers it as closed and writes nothing to it.
std::array<bool, kStandardDescriptors> OccupyClosedStandardDescriptors() {
  std::array<bool, kStandardDescriptors> closed{};
  for (int descriptor = 0; descriptor < kStandardDescriptors; ++descriptor) {
    closed[static_cast<std::size_t>(descriptor)] = fcntl(descriptor, F_GETFD) < 0 && errno == EBADF;
  }
  // Open takes the lowest free number, so going upwards each open lands on
  // the descriptor it is meant for.
  for (int descriptor = 0; descriptor < kStandardDescriptors; ++descriptor) {
    if (closed[static_cast<std::size_t>(descriptor)]) {
      open("/dev/null", O_RDWR | O_NOCTTY);
    }
  }
  return closed;
}

// Straight to the descriptor, so that a failed write is seen at once with
// its own code rather than at some later flush.
class PosixConsole final : public Console {
 public:
  // A reader that went away (`| head`) makes writes fail with EPIPE instead
  // of killing the process in the middle of a patch.
  PosixConsole() : closed_(OccupyClosedStandardDescriptors()) { std::signal(SIGPIPE, SIG_IGN); }

  std::optional<FileIdentity> StreamFile(ConsoleStream stream) const override {
    const int descriptor = stream == ConsoleStream::Out ? STDOUT_FILENO : STDERR_FILENO;
    if (closed_[static_cast<std::size_t>(descriptor)]) {
      return std::nullopt;
    }
    return StandardStreamIdentity(descriptor);
  }

 protected:
  SystemCallResult Write(ConsoleStream stream, const std::wstring& text) override {
    const int descriptor = stream == ConsoleStream::Out ? STDOUT_FILENO : STDERR_FILENO;
    // What went to a stream that was closed at the start is lost, as the
    // write itself would have said.
    if (closed_[static_cast<std::size_t>(descriptor)]) {
      return SystemCallResult::Failure(EBADF);
    }
    const std::string bytes = ToUtf8(text);
    return WriteAllBytes(descriptor, reinterpret_cast<const std::byte*>(bytes.data()),
                         bytes.size());
  }

 private:
  std::array<bool, kStandardDescriptors> closed_;
};

}  // namespace

Console& StandardConsole() {
  static PosixConsole console;
  return console;
}
