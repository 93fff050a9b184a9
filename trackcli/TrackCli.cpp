#include "TrackCli.h"

#include "CommandLine.h"
#include "Commands.h"
#include "FailureText.h"
#include "common/SystemError.h"

namespace {

int RunCommand(const CommandLine& commandLine, FileSystem& fileSystem, Console& console) {
  switch (commandLine.command) {
    case Command::Split:
      return RunSplitCommand(fileSystem, console, commandLine);
    case Command::Patch:
      return RunPatchCommand(fileSystem, console, commandLine);
    case Command::Sizes:
      return RunSizesCommand(fileSystem, console, commandLine);
    case Command::Recover:
      return RunRecoverCommand(fileSystem, console, commandLine);
    case Command::Restore:
      return RunRestoreCommand(fileSystem, console, commandLine);
  }
  return kExitUsage;
}

}  // namespace

int RunTrackCli(const std::vector<std::wstring>& arguments, FileSystem& fileSystem,
                Console& console) {
  const ParsedArguments parsed = ParseArguments(arguments, console);
  const int status =
      parsed.commandLine ? RunCommand(*parsed.commandLine, fileSystem, console) : parsed.exitStatus;
  return CountingLostOutput(console, status);
}

int CountingLostOutput(Console& console, int status) {
  // What the user did not get to read was not done: output lost is a failure.
  if (console.StandardOutputLost()) {
    console.Error(L"trackcli: " + std::wstring(kFileWriteError) + L" standard output " +
                  CodeAndDescription(console.StandardOutputError()) + L"\n");
  }
  if (console.OutputLost() && status == kExitSuccess) {
    status = kExitFailure;
  }
  return status;
}
