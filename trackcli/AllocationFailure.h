#pragma once

#include <string>
#include <vector>

#include "Console.h"

// An allocation that failed wherever the command was (std::bad_alloc, or a
// container asked to grow past what it can hold): "trackcli: COMMAND stopped:
// out of memory (WHAT)" on standard error and, when the line asked for JSON,
// the document {"command", "allocation_failure", "exit_status": 1}. What the
// command had done by then stays as it left it: a patch's journal, if one is
// left, is undone by recover. Returns the failure exit status.
int ReportAllocationFailure(Console& console, const std::vector<std::wstring>& arguments,
                            const char* what);
