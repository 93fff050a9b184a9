#pragma once

#include "CommandLine.h"
#include "Console.h"
#include "common/FileSystem.h"

// trackcli restore: copies slots back from the container's backup, through
// the same journaled write as patch, writing only the slots that differ.
// Returns the exit status.
int RunRestoreCommand(FileSystem& fileSystem, Console& console, const CommandLine& line);
