#include <cstdio>

#include "../Console.h"
#include "common/Utf8.h"

namespace {

class PosixConsole final : public Console {
 public:
  void Out(const std::wstring& text) override { Put(stdout, text); }
  void Error(const std::wstring& text) override { Put(stderr, text); }

 private:
  static void Put(std::FILE* stream, const std::wstring& text) {
    const std::string bytes = ToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
  }
};

}  // namespace

Console& StandardConsole() {
  static PosixConsole console;
  return console;
}
