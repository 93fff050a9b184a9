/*
 * Turns what one patch recorded into reasons in words, counts, an exit status and a JSON document;
 * it prints nothing and touches no file. The slot list is laid out first, and each outcome
 * replaces its entry as the patch goes. CountSlots then sorts the entries by outcome, and
 * PatchExitStatus and the JSON totals both rest on that count, so they agree about rejected files.
 */
#include "PatchRecord.h"

#include "ExitStatus.h"
#include "FailureText.h"
#include "TextFormat.h"

namespace {

// The first five keys are there for every slot, null where the file or its size is not known. A
// failed read or write has both extra keys: the reason as text and the failure as data.
Json SlotJson(const SlotEntry& entry) {
  Json json = {{"number", entry.slot},
               {"outcome", OutcomeName(entry.outcome, "replaced")},
               {"file", entry.file.empty() ? Json(nullptr) : Json(entry.file)},
               {"stream_size", entry.fileSize ? Json(*entry.fileSize) : Json(nullptr)},
               {"slot_size", entry.slotSize}};
  if (const std::wstring reason = WhyNotImported(entry); !reason.empty()) {
    json["reason"] = reason;
  }
  if (entry.failure) {
    json["failure"] = *entry.failure;
  }
  return json;
}

Json BackupJson(const BackupRecord& backup) {
  using Status = BackupResult::Status;
  Json json = {{"file", backup.path}};
  switch (backup.result.status) {
    case Status::Written:
      json["status"] = "written";
      break;
    case Status::WouldBeWritten:
      json["status"] = "would-be-written";
      break;
    case Status::AlreadyThere:
      json["status"] = "already-there";
      break;
    case Status::Failed:
      json["status"] = "failed";
      json["failure"] = backup.result.failure;
      break;
  }
  return json;
}

}  // namespace

std::wstring WhyNotImported(const SlotEntry& entry) {
  switch (entry.outcome) {
    case SlotState::TooLarge:
      // A file of 1500 bytes for a slot of 1000 is told as 500 more than the slot holds. The file
      // size is read unchecked, so this state must come with one.
      return entry.file + L" is " + GroupedNumber(*entry.fileSize) + L" bytes, " +
             GroupedNumber(*entry.fileSize - entry.slotSize) + L" more than the slot holds (" +
             GroupedNumber(entry.slotSize) + L")";
    case SlotState::Empty:
      return entry.file + L" is empty";
    case SlotState::Changed:
      return entry.file + L" changed after it was checked; the patch stopped there";
    case SlotState::Unreadable:
    case SlotState::WriteFailed:
      // Both states must carry a failure, which is read here without a check.
      return FailureLine(*entry.failure);
    case SlotState::NoFile:
    case SlotState::WouldBeWritten:
    case SlotState::Written:
    case SlotState::Unchanged:
    case SlotState::NotReached:
      return L"";
  }
  return L"";
}

void ListSlotsNotReached(PatchRecord& record) {
  if (!record.table.Usable()) {
    return;
  }
  const SlotTable table = record.table.Table();
  // Slots are numbered from 1 and listed in ascending order, which the ranges in the summary rely
  // on. Entries are appended, so a second call would list every slot twice.
  for (std::uint32_t slot = 1; slot <= table.Count(); ++slot) {
    SlotEntry entry;
    entry.slot = slot;
    entry.slotSize = table.Size(slot);
    record.slots.push_back(std::move(entry));
  }
}

// Slots 1 Written, 2 NoFile and 3 TooLarge give one replaced, slot 2 in withoutFile and one
// notImported.
PatchTotals CountSlots(const std::vector<SlotEntry>& slots) {
  PatchTotals totals;
  for (const SlotEntry& entry : slots) {
    switch (entry.outcome) {
      case SlotState::NoFile:
        totals.withoutFile.push_back(entry.slot);
        break;
      case SlotState::NotReached:
        ++totals.notReached;
        break;
      case SlotState::Unchanged:
        ++totals.unchanged;
        break;
      case SlotState::Written:
      case SlotState::WouldBeWritten:
        ++totals.replaced;
        break;
      case SlotState::WriteFailed:
      case SlotState::Changed:
      case SlotState::Unreadable:
      case SlotState::TooLarge:
      case SlotState::Empty:
        ++totals.notImported;
        break;
    }
  }
  return totals;
}

// Slots without a file or not reached do not count against the patch here; its end tells whether
// it was cut short. A journal left over gives failure even when every slot was replaced.
int PatchExitStatus(const PatchRecord& record) {
  return record.end == WriteEnd::Ran && CountSlots(record.slots).notImported == 0 ? kExitSuccess
                                                                                  : kExitFailure;
}

void to_json(Json& json, const PatchRecord& record) {
  Json slots = Json::array();
  for (const SlotEntry& entry : record.slots) {
    slots.push_back(SlotJson(entry));
  }
  Json ignored = Json::array();
  for (const IgnoredName& name : record.ignored) {
    ignored.push_back({{"name", name.name}, {"reason", name.reason}});
  }
  const PatchTotals totals = CountSlots(record.slots);
  // The exit status is copied, not worked out, so it must be set before this runs.
  json = {{"command", "patch"},
          {"container", record.container},
          {"folder", record.folder},
          {"dry_run", record.dryRun},
          {"slot_table", SlotTableJson(record.table)},
          {"backup", record.backup ? BackupJson(*record.backup) : Json(nullptr)},
          {"journal", OrNull(record.journal)},
          {"recover_needed", LeftForRecover(record)},
          {"refusal", OrNull(record.refusal)},
          {"ignored", ignored},
          {"slots", slots},
          {"failures", record.failures},
          {"totals",
           {{"replaced", totals.replaced},
            {"unchanged", totals.unchanged},
            {"not_imported", totals.notImported},
            {"without_file", totals.withoutFile.size()},
            {"not_reached", totals.notReached}}},
          {"flushed", record.flushed},
          {"in_use", record.inUse},
          {"exit_status", record.exitStatus}};
}
