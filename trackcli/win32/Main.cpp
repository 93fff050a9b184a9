#include <string>
#include <vector>

#include "../Console.h"
#include "../StopSignals.h"
#include "../TrackCli.h"

// The wide entry point: arguments arrive as UTF-16, whatever the code page.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.emplace_back(argv[i]);
  }
  const int status = RunTrackCli(arguments, PlatformFileSystem(), StandardConsole());
  // Stopped by Ctrl-C: ended by it now that nothing is left cut.
  EndIfStopRequested();
  return status;
}
