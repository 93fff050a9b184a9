#include <string>
#include <vector>

#include "../Console.h"
#include "../TrackCli.h"

// The wide entry point: arguments arrive as UTF-16, whatever the code page.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.emplace_back(argv[i]);
  }
  return RunTrackCli(arguments, PlatformFileSystem(), StandardConsole());
}
