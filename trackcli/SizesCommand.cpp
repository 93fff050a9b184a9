#include "SizesCommand.h"

#include "JsonDocument.h"
#include "TrackCli.h"
#include "trackpatch/SlotSizeReport.h"
#include "trackpatch/SlotTable.h"

int RunSizesCommand(Console& console, const CommandLine& line) {
  const SlotTable table = BuiltInSlotTable();
  if (line.json) {
    Json slots = Json::array();
    for (std::uint32_t slot = 1; slot <= table.Count(); ++slot) {
      slots.push_back({{"number", slot},
                       {"start", table.Start(slot)},
                       {"end", table.offsets[slot]},
                       {"size", table.Size(slot)}});
    }
    WriteJson(console, {{"command", "sizes"},
                        {"container_size", table.ContainerSize()},
                        {"slots", slots},
                        {"exit_status", kExitSuccess}});
    return kExitSuccess;
  }
  if (line.textFormat) {
    console.Out(FormatSlotSizeReport());
    return kExitSuccess;
  }
  std::wstring lines;
  for (std::uint32_t slot = 1; slot <= table.Count(); ++slot) {
    lines += std::to_wstring(slot) + L" " + std::to_wstring(table.Size(slot)) + L"\n";
  }
  console.Out(lines);
  return kExitSuccess;
}
