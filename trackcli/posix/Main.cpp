#include <csignal>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "../CommandLine.h"
#include "../Console.h"
#include "../TrackCli.h"
#include "../UsageError.h"
#include "common/Utf8.h"

namespace {

// The argument's bytes with those that are no valid UTF-8 shown as \xHH, so
// the line itself is readable UTF-8 and shows where the name went wrong.
std::string Escaped(const std::string& argument) {
  std::string shown;
  for (std::size_t i = 0; i < argument.size();) {
    std::size_t valid = 1;
    std::wstring ignored;
    // Sequences are at most four bytes; take the longest valid one here.
    while (valid <= 4 && i + valid <= argument.size() &&
           !DecodeUtf8Exactly(argument.substr(i, valid), ignored)) {
      ++valid;
    }
    if (valid <= 4 && i + valid <= argument.size()) {
      shown += argument.substr(i, valid);
      i += valid;
      continue;
    }
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(argument[i]));
    shown += hex;
    ++i;
  }
  return shown;
}

}  // namespace

// Arguments arrive as the bytes the shell was given; names are UTF-8 here. A
// name that is not would become some other name once decoded, so the program
// stops before it does anything.
int main(int argc, char** argv) {
  // A write past the file-size limit (ulimit -f) must fail with EFBIG, which
  // every path reports and undoes, rather than end the process half way.
  std::signal(SIGXFSZ, SIG_IGN);
  // Then: until it has taken any closed standard descriptor, a file opened
  // could become standard output.
  Console& console = StandardConsole();
  std::vector<std::wstring> arguments;
  int notText = 0;
  for (int i = 1; i < argc; ++i) {
    // One that is not text stays empty: neither a command's name nor an
    // option, so the rest still tell whom the error goes to.
    std::wstring argument;
    if (!DecodeUtf8Exactly(argv[i], argument) && notText == 0) {
      notText = i;
    }
    arguments.push_back(std::move(argument));
  }
  if (notText != 0) {
    const UsageContext context = UsageContextOf(arguments);
    return CountingLostOutput(
        console,
        ReportArgumentNotText(console, context.command,
                              L"argument " + std::to_wstring(notText) + L" is not valid UTF-8: " +
                                  FromUtf8(Escaped(argv[notText])),
                              context.json));
  }
  return RunTrackCli(arguments, PlatformFileSystem(), console);
}
