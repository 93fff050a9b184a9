#pragma once

#include "CommandLine.h"
#include "Console.h"
#include "common/FileSystem.h"

// trackcli recover: after a patch was cut off, puts the original bytes back
// from CONTAINER.journal, makes them durable and removes the journal.
// Returns the exit status.
int RunRecoverCommand(FileSystem& fileSystem, Console& console, const CommandLine& line);
