#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Console.h"
#include "SlotList.h"

enum class Command { Split, Patch, Sizes, Recover, Restore };

struct CommandLine {
  Command command = Command::Split;
  std::vector<std::wstring> operands;
  bool dryRun = false;
  bool backup = false;
  // sizes --format=lines|text.
  SlotSizeFormat format = SlotSizeFormat::Lines;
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
  std::optional<CommandLine> commandLine;
  int exitStatus = 0;
};

ParsedArguments ParseArguments(const std::vector<std::wstring>& arguments, Console& console);

// What a usage error of these arguments is reported with: the command the
// line names (empty when its first argument names none) and whether it asked
// for JSON, "--json" anywhere before a "--", whether or not that command
// takes it: a script that asked for a document gets one even when the line
// is wrong.
struct UsageContext {
  std::wstring command;
  bool json = false;
};

UsageContext UsageContextOf(const std::vector<std::wstring>& arguments);
