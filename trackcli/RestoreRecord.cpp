/*
 * Prepares a restore's slot entries and later reads its counts, exit status and JSON document from
 * the same record. Because each slot asked for has an entry from the start, a restore that stops
 * early still lists the slots it did not come to. Totals are counted from the entries on request,
 * so no separate counter has to be kept in step.
 */
#include "RestoreRecord.h"

#include <algorithm>

#include "ExitStatus.h"

void ListSlotsNotReached(RestoreRecord& record) {
  // Needs a usable table and slot numbers within it; RunRestoreCommand checks both before calling.
  // Entries are appended, so a second call would list each slot twice.
  const SlotTable table = record.table.Table();
  for (const std::uint32_t slot : record.asked) {
    SlotEntry entry;
    entry.slot = slot;
    entry.slotSize = table.Size(slot);
    record.slots.push_back(std::move(entry));
  }
}

std::uint64_t CountOf(const RestoreRecord& record, SlotState outcome) {
  return static_cast<std::uint64_t>(
      std::count_if(record.slots.begin(), record.slots.end(),
                    [&](const SlotEntry& entry) { return entry.outcome == outcome; }));
}

int RestoreExitStatus(const RestoreRecord& record) {
  // A dry run that finds differing slots also ends as Ran and gives 0: differences are an answer,
  // not a failure.
  return record.end == WriteEnd::Ran ? kExitSuccess : kExitFailure;
}

void to_json(Json& json, const RestoreRecord& record) {
  Json slots = Json::array();
  for (const SlotEntry& entry : record.slots) {
    Json slot = {{"number", entry.slot},
                 {"outcome", OutcomeName(entry.outcome, "restored")},
                 {"slot_size", entry.slotSize},
                 {"differing_bytes", entry.differingBytes}};
    // The key is left out when the slot has no failure, unlike journal and refusal below, which go
    // through OrNull.
    if (entry.failure) {
      slot["failure"] = *entry.failure;
    }
    slots.push_back(std::move(slot));
  }
  json = {{"command", "restore"},
          {"container", record.container},
          {"backup", record.backup},
          {"dry_run", record.dryRun},
          {"slot_table", SlotTableJson(record.table)},
          {"journal", OrNull(record.journal)},
          {"recover_needed", LeftForRecover(record)},
          {"refusal", OrNull(record.refusal)},
          {"slots", slots},
          {"failures", record.failures},
          {"totals",
           {{"restored", CountOf(record, SlotState::Written)},
            {"differing", CountOf(record, SlotState::WouldBeWritten)},
            {"unchanged", CountOf(record, SlotState::Unchanged)}}},
          {"flushed", record.flushed},
          {"in_use", record.inUse},
          {"exit_status", record.exitStatus}};
}
