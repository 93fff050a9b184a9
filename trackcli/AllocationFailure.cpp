/*
 * Reports an allocation failure as one error line, adds a JSON document if asked for, and returns
 * the failure status.
 */
#include "AllocationFailure.h"

#include "CommandLine.h"
#include "ExitStatus.h"
#include "JsonDocument.h"
#include "common/Utf8.h"

int ReportAllocationFailure(Console& console, const std::vector<std::wstring>& arguments,
                            const char* what) {
  const UsageContext context = UsageContextOf(arguments);
  const std::wstring problem = L"out of memory (" + FromUtf8(what) + L")";
  // Without a command the line is just "trackcli: out of memory (WHAT)".
  const std::wstring who = context.command.empty() ? L"" : context.command + L" stopped: ";
  console.Error(L"trackcli: " + who + problem + L"\n");
  // The document names the command, so none is written without one.
  if (context.json && !context.command.empty()) {
    WriteJson(console, {{"command", context.command},
                        {"allocation_failure", problem},
                        {"exit_status", kExitFailure}});
  }
  return kExitFailure;
}
