#pragma once

#include "CommandLine.h"
#include "Console.h"
#include "common/FileSystem.h"

// trackcli's commands, each a CommandFunction that the command table of
// CommandLine.cpp names in its row: each is given a command line the parser
// accepted and returns the exit status.

// split: the exporter's button, with a line (or a JSON entry) for every track
// written and every failure.
int RunSplitCommand(FileSystem& fileSystem, Console& console, const CommandLine& commandLine);

// patch: the importer's button, made safe to script. Every slot file is
// opened and checked before the first byte of the container changes,
// and every outcome is reported.
int RunPatchCommand(FileSystem& fileSystem, Console& console, const CommandLine& commandLine);

// sizes: every slot's size.
int RunSizesCommand(FileSystem& fileSystem, Console& console, const CommandLine& commandLine);

// recover: after a patch was cut off, puts the original bytes back from
// CONTAINER.journal, makes them durable and removes the journal.
int RunRecoverCommand(FileSystem& fileSystem, Console& console, const CommandLine& commandLine);

// restore: copies slots back from the container's backup, through the same
// journaled write as patch, writing only the slots that differ.
int RunRestoreCommand(FileSystem& fileSystem, Console& console, const CommandLine& commandLine);

// decode: a stream, or slots straight from the container, as plain Ogg
// Vorbis (or WAV) files a player plays.
int RunDecodeCommand(FileSystem& fileSystem, Console& console, const CommandLine& commandLine);

// encode: an audio file as a stream that fits the slot it replaces, at the
// highest quality that fits.
int RunEncodeCommand(FileSystem& fileSystem, Console& console, const CommandLine& commandLine);
