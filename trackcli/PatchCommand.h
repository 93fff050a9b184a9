#pragma once

#include "CommandLine.h"
#include "Console.h"
#include "common/FileSystem.h"

// trackcli patch: the importer's button, made safe to script. Every slot
// file is opened, checked and mapped before the first byte of the container
// changes, and every outcome is reported. Returns the exit status.
int RunPatchCommand(FileSystem& fileSystem, Console& console, const CommandLine& line);
