#include <string>
#include <vector>

#include "../Console.h"
#include "../TrackCli.h"
#include "common/Utf8.h"

// Arguments arrive as the bytes the shell was given; names are UTF-8 here.
int main(int argc, char** argv) {
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(FromUtf8(argv[i]));
  }
  return RunTrackCli(arguments, PlatformFileSystem(), StandardConsole());
}
