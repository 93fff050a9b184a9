#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Console.h"

enum class Command { Split, Patch, Sizes, Recover, Restore };

struct CommandLine {
  Command command = Command::Split;
  std::vector<std::wstring> operands;
  bool dryRun = false;
  bool backup = false;
  bool textFormat = false;
  bool json = false;
  // --slots LIST: the slot table from an exporter's track list.
  std::optional<std::wstring> slotList;
  // restore --from BACKUP.
  std::optional<std::wstring> from;
  // restore's SLOT operands, in the order given; the numbers are checked
  // against the slot table once it is known.
  std::vector<std::uint32_t> slots;
};

// What the arguments ask for: a command to run, or an exit status once help,
// the version or a usage error has been written.
struct ParsedArguments {
  std::optional<CommandLine> line;
  int exitStatus = 0;
};

ParsedArguments ParseArguments(const std::vector<std::wstring>& arguments, Console& console);
