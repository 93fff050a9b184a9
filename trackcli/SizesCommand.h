#pragma once

#include "CommandLine.h"
#include "Console.h"

// trackcli sizes: every slot's size. Returns the exit status.
int RunSizesCommand(Console& console, const CommandLine& line);
