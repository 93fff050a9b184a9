#pragma once

#include <string>
#include <vector>

#include "Console.h"
#include "common/FileSystem.h"
#include "common/Version.h"

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

inline const std::wstring kTrackCliVersion = std::wstring(L"trackcli ") + kTrackkitVersion;

// Runs one command line, given without the program's name, and returns the
// process's exit code: 0 when everything asked for was done, 1 when anything
// failed, 2 when the command line itself is wrong.
int RunTrackCli(const std::vector<std::wstring>& arguments, FileSystem& fileSystem,
                Console& console);

// The exit status once the console's lost output is counted: said on standard
// error, and a failure where the status was a success.
int CountingLostOutput(Console& console, int status);
