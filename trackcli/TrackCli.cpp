#include "TrackCli.h"

#include "CommandLine.h"
#include "FailureText.h"
#include "PatchCommand.h"
#include "RecoverCommand.h"
#include "RestoreCommand.h"
#include "SizesCommand.h"
#include "SplitCommand.h"
#include "common/SystemError.h"

namespace {

int RunCommand(const CommandLine& line, FileSystem& fileSystem, Console& console) {
  switch (line.command) {
    case Command::Split:
      return RunSplitCommand(fileSystem, console, line);
    case Command::Patch:
      return RunPatchCommand(fileSystem, console, line);
    case Command::Sizes:
      return RunSizesCommand(fileSystem, console, line);
    case Command::Recover:
      return RunRecoverCommand(fileSystem, console, line);
    case Command::Restore:
      return RunRestoreCommand(fileSystem, console, line);
  }
  return kExitUsage;
}

}  // namespace

int RunTrackCli(const std::vector<std::wstring>& arguments, FileSystem& fileSystem,
                Console& console) {
  const ParsedArguments parsed = ParseArguments(arguments, console);
  int status = parsed.line ? RunCommand(*parsed.line, fileSystem, console) : parsed.exitStatus;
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
