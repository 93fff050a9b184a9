#include "TrackCli.h"

#include <new>
#include <stdexcept>
#include <variant>

#include "AllocationFailure.h"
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
  if (!usage->seeHelp) {
    return ReportArgumentNotText(console, usage->context.command, usage->problem,
                                 usage->context.json);
  }
  return ReportUsageError(console, usage->context.command, usage->problem, usage->context.json);
}

// The report of a failed allocation allocates too, if less; should that fail
// as well, the status still says the command failed.
int StoppedForMemory(Console& console, const std::vector<std::wstring>& arguments,
                     const char* what) noexcept {
  try {
    return ReportAllocationFailure(console, arguments, what);
  } catch (const std::exception&) {
    return kExitFailure;
  }
}

}  // namespace

int RunTrackCli(const std::vector<std::wstring>& arguments, FileSystem& fileSystem,
                Console& console, const ArgumentNotText* notText) {
  // The program's own code throws nothing; the standard library does when
  // memory runs out, wherever that is. The command stops there, as any
  // failure stops it, rather than the process being aborted.
  int status = kExitFailure;
  try {
    status = Carry(ParseArguments(arguments, notText), fileSystem, console);
  } catch (const std::bad_alloc& failure) {
    status = StoppedForMemory(console, arguments, failure.what());
  } catch (const std::length_error& failure) {
    status = StoppedForMemory(console, arguments, failure.what());
  }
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
