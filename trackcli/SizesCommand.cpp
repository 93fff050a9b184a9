/*
 * Prints the slot sizes of the chosen table, either as text or as one JSON document.
 * RunSizesCommand fills a SizesRecord step by step, and to_json draws the document from that
 * record alone, so whatever the document should show has to be stored before WriteJson is called.
 * Messages go out through Error and the sizes through Out or the JSON.
 */
#include <optional>
#include <vector>

#include "CommandRecord.h"
#include "Commands.h"
#include "ExitStatus.h"
#include "FailureText.h"
#include "JsonDocument.h"
#include "SlotList.h"
#include "StandardStreamGuard.h"
#include "UsageError.h"
#include "trackpatch/SlotTable.h"

namespace {

// What one `sizes` did; its JSON document is drawn from it.
struct SizesRecord {
  ChosenSlotTable table;
  std::optional<std::wstring> refusal;  // why a track list cannot serve
  // A standard stream is the list: its lines would go into it.
  std::optional<std::wstring> streamRefusal;
  std::vector<SystemCallFailure> failures;
  int exitStatus = kExitFailure;
};

// Every key on every path: no table is a null size and no slots.
void to_json(Json& json, const SizesRecord& record) {
  Json slots = Json::array();
  Json containerSize = nullptr;
  // With a stream refusal the table may still be usable, but its slots are left out, so the
  // document shows a null size and an empty array.
  if (record.table.Usable() && !record.streamRefusal) {
    const SlotTable table = record.table.Table();
    // Slots count from 1 and boundaries from 0, so offsets[slot] is where a slot ends: with
    // boundaries 16, 48, 112, slot 2 ends at 112.
    for (std::uint32_t slot = 1; slot <= table.Count(); ++slot) {
      slots.push_back({{"number", slot},
                       {"start", table.Start(slot)},
                       {"end", table.offsets[slot]},
                       {"size", table.Size(slot)}});
    }
    containerSize = table.ContainerSize();
  }
  Json refusal = nullptr;
  if (record.streamRefusal) {
    refusal = {{"reason", "standard-stream"}, {"message", *record.streamRefusal}};
  } else if (record.refusal) {
    refusal = {{"reason", "slot-list"}, {"message", *record.refusal}};
  }
  json = {{"command", "sizes"},
          {"slot_table", SlotTableJson(record.table)},
          {"container_size", containerSize},
          {"slots", slots},
          {"refusal", refusal},
          {"failures", record.failures},
          {"exit_status", record.exitStatus}};
}

}  // namespace

int RunSizesCommand(FileSystem& fileSystem, Console& standard, const CommandLine& commandLine) {
  SizesRecord record;
  record.table = ChooseSlotTable(fileSystem, commandLine.slotList);
  StandardStreamGuard console(fileSystem, standard, ReadFiles(std::nullopt, commandLine.slotList),
                              commandLine.json);
  // Returns before record.refusal can be set, so a document carries one refusal at most. The
  // status is still the initial kExitFailure.
  if (console.Refusal()) {
    record.streamRefusal = console.Refusal();
    console.Error(*record.streamRefusal + L"\n");
    if (commandLine.json) {
      WriteJson(console, record);
    }
    return record.exitStatus;
  }
  const ChosenSlotTable& chosen = record.table;
  // A malformed list is reported as a usage error and never reaches the record's document.
  if (chosen.error && chosen.error->kind == SlotListErrorKind::Usage) {
    return ReportUsageError(console, L"sizes", chosen.error->message, commandLine.json);
  }
  if (chosen.failure) {
    record.failures.push_back(*chosen.failure);
  } else if (chosen.error) {
    record.refusal = chosen.error->message;
  }
  // Has to come before WriteJson, which copies the status into the document.
  record.exitStatus = record.table.Usable() ? kExitSuccess : kExitFailure;
  for (const SystemCallFailure& failure : record.failures) {
    console.Error(FailureLine(failure) + L"\n");
  }
  if (record.refusal) {
    console.Error(*record.refusal + L"\n");
  }
  if (commandLine.json) {
    WriteJson(console, record);
  } else if (record.exitStatus == kExitSuccess) {
    console.Out(FormatSlotSizes(record.table.offsets, commandLine.format));
  }
  return record.exitStatus;
}
