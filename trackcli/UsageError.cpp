/*
 * Reports a wrong command line. Both public functions only word the line for standard error;
 * Report writes it, adds the JSON document where one is due, and supplies the exit status they
 * return.
 */
#include "UsageError.h"

#include "ExitStatus.h"
#include "JsonDocument.h"

namespace {

int Report(Console& console, const std::wstring& command, const std::wstring& problem,
           const std::wstring& line, bool json) {
  console.Error(line);
  // Without a command there is nothing to put in the document's "command" field, so even a JSON
  // line gets the error text alone.
  if (json && !command.empty()) {
    WriteJson(console,
              {{"command", command}, {"usage_error", problem}, {"exit_status", kExitUsage}});
  }
  return kExitUsage;
}

}  // namespace

int ReportUsageError(Console& console, const std::wstring& command, const std::wstring& problem,
                     bool json) {
  // The space belongs to the command, so an empty one gives "trackcli --help" with a single space.
  const std::wstring help = command.empty() ? L"" : command + L" ";
  return Report(console, command, problem,
                L"trackcli: " + problem + L" (see trackcli " + help + L"--help)\n", json);
}

int ReportArgumentNotText(Console& console, const std::wstring& command,
                          const std::wstring& problem, bool json) {
  return Report(console, command, problem, L"trackcli: " + problem + L"\n", json);
}
