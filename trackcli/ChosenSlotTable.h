#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "SlotList.h"
#include "common/FileSystem.h"
#include "trackpatch/SlotTable.h"

// The slot table a command works with: the built-in one, or the one of the
// track list given with --slots.
struct ChosenSlotTable {
  std::vector<std::uint32_t> offsets;  // a loaded list's; empty for the built-in table
  SlotTable table = BuiltInSlotTable();
  std::wstring name = L"the built-in slot table";
  bool builtIn = true;
  // Why the list cannot serve, or the failed open of it.
  std::optional<SlotListError> error;
  std::optional<SystemCallFailure> failure;

  bool Usable() const { return !error && !failure; }
};

ChosenSlotTable ChooseSlotTable(FileSystem& fileSystem, const CommandLine& line);

// The usage error line for a list that is no track list.
std::wstring SlotListUsageLine(const SlotListError& error, const std::wstring& command);
