#include "SizesCommand.h"

#include "JsonDocument.h"
#include "SlotList.h"
#include "TrackCli.h"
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
  console.Out(FormatSlotSizes(table.offsets,
                              line.textFormat ? SlotSizeFormat::Text : SlotSizeFormat::Lines));
  return kExitSuccess;
}
