#include "PatchRecord.h"

#include "FailureText.h"
#include "TextFormat.h"
#include "common/SystemErrorText.h"

namespace {

bool IsImported(const SlotResult& result) {
  return result.outcome == SlotOutcome::Replaced || result.outcome == SlotOutcome::Fits;
}

// A slot the patch stopped before has no open file to tell of.
bool WasOpened(const SlotResult& result) {
  return result.outcome != SlotOutcome::NotOpened &&
         !(result.outcome == SlotOutcome::NotReached && result.streamSize == 0);
}

const char* OutcomeName(const SlotResult& result) {
  switch (result.outcome) {
    case SlotOutcome::NotOpened:
      return IsMissing(result) ? "no-file" : "unreadable";
    case SlotOutcome::TooLarge:
      return "too-large";
    case SlotOutcome::Empty:
      return "empty";
    case SlotOutcome::Unreadable:
      return "unreadable";
    case SlotOutcome::Fits:
      return "would-be-replaced";
    case SlotOutcome::WriteFailed:
      return "write-failed";
    case SlotOutcome::ChangedAfterCheck:
      return "changed";
    case SlotOutcome::Replaced:
      return "replaced";
    case SlotOutcome::Unchanged:
      return "unchanged";
    case SlotOutcome::NotReached:
      return "not-reached";
  }
  return "";
}

Json SlotJson(const SlotResult& result) {
  Json entry = {
      {"number", result.slot},
      {"outcome", OutcomeName(result)},
      {"file", WasOpened(result) || result.outcome == SlotOutcome::NotOpened ? Json(result.path)
                                                                             : Json(nullptr)},
      {"stream_size", WasOpened(result) ? Json(result.streamSize) : Json(nullptr)},
      {"slot_size", result.slotSize}};
  if (const std::wstring reason = WhyNotImported(result); !reason.empty()) {
    entry["reason"] = reason;
  }
  if (!IsMissing(result) && !result.failure.operation.empty()) {
    entry["failure"] = result.failure;
  }
  return entry;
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

struct RefusalJson {
  Json operator()(const ContainerSizeRefused& refusal) const { return refusal; }
  Json operator()(const SlotListRefusal& refusal) const { return refusal; }
  Json operator()(const RoomLacking& room) const {
    return {{"reason", "space"},
            {"folder", room.folder},
            {"journal", room.journalBytes},
            {"backup", room.backupBytes},
            {"free", room.freeBytes}};
  }
  Json operator()(const SlotFileMarkerRefused& refused) const {
    return {
        {"reason", refused.missingAtStart ? "slot-file-not-a-stream" : "slot-file-second-marker"},
        {"slot", refused.slot},
        {"file", refused.path},
        {"offset", refused.offset},
        {"container_offset", refused.containerOffset}};
  }
};

}  // namespace

bool IsMissing(const SlotResult& result) {
  return result.outcome == SlotOutcome::NotOpened && IsMissingFile(result.failure.code);
}

std::wstring WhyNotImported(const SlotResult& result) {
  switch (result.outcome) {
    case SlotOutcome::NotOpened:
      return IsMissing(result) ? L"" : FailureLine(result.failure);
    case SlotOutcome::TooLarge:
      return result.path + L" is " + GroupedNumber(result.streamSize) + L" bytes, " +
             GroupedNumber(result.streamSize - result.slotSize) + L" more than the slot holds (" +
             GroupedNumber(result.slotSize) + L")";
    case SlotOutcome::Empty:
      return result.path + L" is empty";
    case SlotOutcome::ChangedAfterCheck:
      return result.path + L" changed after it was checked; the patch stopped there";
    case SlotOutcome::Unreadable:
    case SlotOutcome::WriteFailed:
      return FailureLine(result.failure);
    case SlotOutcome::Fits:
    case SlotOutcome::Replaced:
    case SlotOutcome::Unchanged:
    case SlotOutcome::NotReached:
      return L"";
  }
  return L"";
}

void ListSlotsNotReached(PatchRecord& record) {
  if (!record.table.Usable()) {
    return;
  }
  const SlotTable table = record.table.Table();
  for (std::uint32_t slot = 1; slot <= table.Count(); ++slot) {
    SlotResult entry;
    entry.slot = slot;
    entry.outcome = SlotOutcome::NotReached;
    entry.slotSize = table.Size(slot);
    record.slots.push_back(std::move(entry));
  }
}

PatchTotals CountSlots(const std::vector<SlotResult>& slots) {
  PatchTotals totals;
  for (const SlotResult& result : slots) {
    if (IsMissing(result)) {
      totals.withoutFile.push_back(result.slot);
    } else if (result.outcome == SlotOutcome::NotReached) {
      ++totals.notReached;
    } else if (result.outcome == SlotOutcome::Unchanged) {
      ++totals.unchanged;
    } else if (IsImported(result)) {
      ++totals.replaced;
    } else {
      ++totals.notImported;
    }
  }
  return totals;
}

void to_json(Json& json, const PatchRecord& record) {
  Json slots = Json::array();
  for (const SlotResult& result : record.slots) {
    slots.push_back(SlotJson(result));
  }
  Json ignored = Json::array();
  for (const IgnoredName& name : record.ignored) {
    ignored.push_back({{"name", name.name}, {"reason", name.reason}});
  }
  const PatchTotals totals = CountSlots(record.slots);
  json = {{"command", "patch"},
          {"container", record.container},
          {"folder", record.folder},
          {"dry_run", record.dryRun},
          {"slot_table", SlotTableJson(record.table)},
          {"backup", record.backup ? BackupJson(*record.backup) : Json(nullptr)},
          {"journal", OrNull(record.journal)},
          {"refusal", record.refusal ? std::visit(RefusalJson{}, *record.refusal) : Json(nullptr)},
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
