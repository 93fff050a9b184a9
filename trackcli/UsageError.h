#pragma once

#include <string>

#include "Console.h"

// A command line that is wrong: "trackcli: PROBLEM (see trackcli COMMAND
// --help)" on standard error and, when the line asked for JSON, the document
// {"command", "usage_error", "exit_status": 2} on standard output, so that a
// script reading the output always gets one. command is empty when the line
// names none; then there is no document. Returns the usage exit status.
int ReportUsageError(Console& console, const std::wstring& command, const std::wstring& problem,
                     bool json);

// The same for an argument that is no text at all: its line is "trackcli:
// PROBLEM" alone, as no help says more about the bytes than the line does.
int ReportArgumentNotText(Console& console, const std::wstring& command,
                          const std::wstring& problem, bool json);
