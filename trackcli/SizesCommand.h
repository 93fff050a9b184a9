#pragma once

#include "CommandLine.h"
#include "Console.h"
#include "common/FileSystem.h"

// trackcli sizes: every slot's size. Returns the exit status.
int RunSizesCommand(FileSystem& fileSystem, Console& console, const CommandLine& line);
