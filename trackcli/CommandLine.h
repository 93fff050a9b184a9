#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Console.h"

enum class Command { Split, Patch, Sizes, Recover };

struct CommandLine {
  Command command = Command::Split;
  std::vector<std::wstring> operands;
  bool dryRun = false;
  bool backup = false;
  bool textFormat = false;
  bool json = false;
  // --slots LIST: the slot table from an exporter's track list.
  std::optional<std::wstring> slotList;
};

// What the arguments ask for: a command to run, or an exit status once help,
// the version or a usage error has been written.
struct ParsedArguments {
  std::optional<CommandLine> line;
  int exitStatus = 0;
};

ParsedArguments ParseArguments(const std::vector<std::wstring>& arguments, Console& console);
