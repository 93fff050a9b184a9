#include <csignal>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "../CommandLine.h"
#include "../Console.h"
#include "../StopSignals.h"
#include "../TrackCli.h"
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
// stops before it does anything: the runner says so as of any wrong line.
int main(int argc, char** argv) {
  // A write past the file-size limit (ulimit -f) must fail with EFBIG, which
  // every path reports and undoes, rather than end the process half way.
  std::signal(SIGXFSZ, SIG_IGN);
  // Then: until it has taken any closed standard descriptor, a file opened
  // could become standard output.
  Console& console = StandardConsole();
  std::vector<std::wstring> arguments;
  ArgumentNotText notText;
  for (int i = 1; i < argc; ++i) {
    // One that is not text stays empty: neither a command's name nor an
    // option, so the rest still tell whom the error goes to.
    std::wstring argument;
    if (!DecodeUtf8Exactly(argv[i], argument) && notText.position == 0) {
      notText = {static_cast<std::size_t>(i), FromUtf8(Escaped(argv[i]))};
    }
    arguments.push_back(std::move(argument));
  }
  const int status = RunTrackCli(arguments, PlatformFileSystem(), console,
                                 notText.position == 0 ? nullptr : &notText);
  // Stopped by a signal: ended by it now that nothing is left cut.
  EndIfStopRequested();
  return status;
}
