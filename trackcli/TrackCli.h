#pragma once

#include <string>
#include <vector>

#include "Console.h"
#include "common/FileSystem.h"
// The reports and commands not yet moved to ExitStatus.h take the codes
// from here.
#include "ExitStatus.h"

struct ArgumentNotText;

// Runs one command line, given without the program's name, and returns the
// process's exit code: 0 when everything asked for was done, 1 when anything
// failed, 2 when the command line itself is wrong. notText, when given, is
// the first argument that arrived as no text (see ParseArguments). An
// allocation that fails anywhere ends the command with its failure line
// (and document), exit 1.
int RunTrackCli(const std::vector<std::wstring>& arguments, FileSystem& fileSystem,
                Console& console, const ArgumentNotText* notText = nullptr);

// The exit status once the console's lost output is counted: said on standard
// error, and a failure where the status was a success.
int CountingLostOutput(Console& console, int status);
