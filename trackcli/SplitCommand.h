#pragma once

#include "CommandLine.h"
#include "Console.h"
#include "common/FileSystem.h"

// trackcli split: the exporter's button, with a line (or a JSON entry) for
// every track written and every failure. Returns the exit status.
int RunSplitCommand(FileSystem& fileSystem, Console& console, const CommandLine& line);
