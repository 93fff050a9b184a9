#include "RestoreRecord.h"

namespace {

const char* OutcomeName(RestoreOutcome outcome) {
  switch (outcome) {
    case RestoreOutcome::Unchanged:
      return "unchanged";
    case RestoreOutcome::Differs:
      return "would-be-restored";
    case RestoreOutcome::Restored:
      return "restored";
    case RestoreOutcome::WriteFailed:
      return "write-failed";
    case RestoreOutcome::ChangedAfterCheck:
      return "changed";
    case RestoreOutcome::NotReached:
      return "not-reached";
  }
  return "";
}

struct RefusalJson {
  Json operator()(const ContainerSizeRefused& refusal) const { return refusal; }
  Json operator()(const SlotListRefusal& refusal) const { return refusal; }
  Json operator()(const BackupSizeDiffers& differs) const {
    return {{"reason", "backup-size"},
            {"container_size", differs.containerSize},
            {"backup_size", differs.backupSize}};
  }
  Json operator()(const BackupDiffersOutside& differs) const {
    return {{"reason", "backup-differs"}, {"offset", differs.offset}};
  }
};

}  // namespace

void ListSlotsNotReached(RestoreRecord& record) {
  const SlotTable table = record.table.Table();
  for (const std::uint32_t slot : record.asked) {
    record.slots.push_back({slot, table.Size(slot), 0, RestoreOutcome::NotReached, {}});
  }
}

void to_json(Json& json, const RestoreRecord& record) {
  Json slots = Json::array();
  std::uint64_t restored = 0;
  std::uint64_t differing = 0;
  std::uint64_t unchanged = 0;
  for (const SlotRestore& done : record.slots) {
    Json entry = {{"number", done.slot},
                  {"outcome", OutcomeName(done.outcome)},
                  {"slot_size", done.slotSize},
                  {"differing_bytes", done.differingBytes}};
    if (done.failure) {
      entry["failure"] = *done.failure;
    }
    slots.push_back(std::move(entry));
    restored += done.outcome == RestoreOutcome::Restored ? 1 : 0;
    differing += done.outcome == RestoreOutcome::Differs ? 1 : 0;
    unchanged += done.outcome == RestoreOutcome::Unchanged ? 1 : 0;
  }
  json = {{"command", "restore"},
          {"container", record.container},
          {"backup", record.backup},
          {"dry_run", record.dryRun},
          {"slot_table", SlotTableJson(record.table)},
          {"journal", OrNull(record.journal)},
          {"refusal", record.refusal ? std::visit(RefusalJson{}, *record.refusal) : Json(nullptr)},
          {"slots", slots},
          {"failures", record.failures},
          {"totals", {{"restored", restored}, {"differing", differing}, {"unchanged", unchanged}}},
          {"flushed", record.flushed},
          {"in_use", record.inUse},
          {"exit_status", record.exitStatus}};
}
