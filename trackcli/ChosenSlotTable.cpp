/*
 * Picks the built-in slot table, or loads the list the line names and keeps its error or failure
 * in the result.
 */
#include "ChosenSlotTable.h"

ChosenSlotTable ChooseSlotTable(FileSystem& fileSystem, const CommandLine& line) {
  ChosenSlotTable chosen;
  if (!line.slotList) {
    return chosen;
  }
  SlotListLoad load = LoadSlotList(fileSystem, *line.slotList);
  chosen.builtIn = false;
  chosen.name = *line.slotList;
  chosen.error = load.error;
  chosen.failure = load.failure;
  chosen.offsets = std::move(load.offsets);
  // After a failed load, table still holds the built-in one, so Usable() must be asked first.
  if (chosen.Usable()) {
    chosen.table = SlotTable{chosen.offsets};
  }
  return chosen;
}

std::wstring SlotListUsageLine(const SlotListError& error, const std::wstring& command) {
  return L"trackcli: " + error.message + L" (see trackcli " + command + L" --help)";
}
