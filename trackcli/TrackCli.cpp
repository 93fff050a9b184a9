#include "TrackCli.h"

#include <variant>

#include "CommandLine.h"
#include "ExitStatus.h"
#include "FailureText.h"
#include "UsageError.h"
#include "common/SystemError.h"

namespace {

// What the parser decided, carried out: the command run, the answer shown or
// the usage problem reported.
int Carry(const ParsedArguments& parsed, FileSystem& fileSystem, Console& console) {
  if (const auto* commandLine = std::get_if<CommandLine>(&parsed)) {
    return commandLine->run(fileSystem, console, *commandLine);
  }
  if (const auto* answer = std::get_if<Answer>(&parsed)) {
    console.Out(answer->text);
    return kExitSuccess;
  }
  const auto* usage = std::get_if<UsageProblem>(&parsed);
  return ReportUsageError(console, usage->context.command, usage->problem, usage->context.json);
}

}  // namespace

int RunTrackCli(const std::vector<std::wstring>& arguments, FileSystem& fileSystem,
                Console& console) {
  return CountingLostOutput(console, Carry(ParseArguments(arguments), fileSystem, console));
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
