#include "Commands.h"
#include "FailureText.h"
#include "JsonDocument.h"
#include "SlotList.h"
#include "TrackCli.h"
#include "UsageError.h"
#include "trackpatch/SlotTable.h"

int RunSizesCommand(FileSystem& fileSystem, Console& console, const CommandLine& line) {
  const ChosenSlotTable chosen = ChooseSlotTable(fileSystem, line.slotList);
  if (chosen.failure) {
    console.Error(FailureLine(*chosen.failure) + L"\n");
    return kExitFailure;
  }
  if (chosen.error) {
    if (chosen.error->kind == SlotListErrorKind::Usage) {
      return ReportUsageError(console, L"sizes", chosen.error->message, line.json);
    }
    console.Error(chosen.error->message + L"\n");
    return kExitFailure;
  }
  const SlotTable table = chosen.Table();
  if (line.json) {
    Json slots = Json::array();
    for (std::uint32_t slot = 1; slot <= table.Count(); ++slot) {
      slots.push_back({{"number", slot},
                       {"start", table.Start(slot)},
                       {"end", table.offsets[slot]},
                       {"size", table.Size(slot)}});
    }
    WriteJson(console, {{"command", "sizes"},
                        {"slot_table", chosen.builtIn ? Json("built-in") : JsonText(chosen.name)},
                        {"container_size", table.ContainerSize()},
                        {"slots", slots},
                        {"exit_status", kExitSuccess}});
    return kExitSuccess;
  }
  console.Out(FormatSlotSizes(table.offsets, line.format));
  return kExitSuccess;
}
