#include "UsageError.h"

#include "JsonDocument.h"
#include "TrackCli.h"

int ReportUsageError(Console& console, const std::wstring& command, const std::wstring& problem,
                     bool json) {
  const std::wstring help = command.empty() ? L"" : command + L" ";
  console.Error(L"trackcli: " + problem + L" (see trackcli " + help + L"--help)\n");
  if (json && !command.empty()) {
    WriteJson(console,
              {{"command", command}, {"usage_error", problem}, {"exit_status", kExitUsage}});
  }
  return kExitUsage;
}
