/*
 * Turns the pieces that command records share into JSON and tells whether a write left its journal
 * for recover. Building a Json from one of these types runs the to_json overload for it, so a
 * record can assign them as plain values. The two variants are unwrapped with std::visit, which
 * passes the held alternative on to its own conversion.
 */
#include "CommandRecord.h"

bool LeftForRecover(const JournaledWriteRecord& record) {
  // NameLeadsElsewhere gives false here, although its journal is kept too.
  return record.end == WriteEnd::LeftForRecover || record.end == WriteEnd::JournalLeftOver;
}

Json SlotTableJson(const ChosenSlotTable& table) {
  return table.builtIn ? Json("built-in") : Json(table.name);
}

void to_json(Json& json, const RefusedOperand& refused) {
  json = {{"operation", "check"}, {"message", refused.message}};
}

void to_json(Json& json, const ExceptionText& exception) { json = {{"operation", exception.text}}; }

void to_json(Json& json, const CommandFailure& failure) {
  // The generic lambda is compiled for each alternative of CommandFailure, so a new alternative
  // needs a to_json of its own before this builds.
  std::visit([&](const auto& kind) { json = kind; }, failure);
}

void to_json(Json& json, const JournalRecord& journal) {
  using Status = JournalRecord::Status;
  json = {{"file", journal.path},
          {"status", journal.status == Status::Found          ? "found"
                     : journal.status == Status::CannotBeMade ? "cannot-be-made"
                                                              : "failed"}};
  // Both keys are left out when their call did not fail; a reader must test for the key, not for
  // null.
  if (journal.failure) {
    json["failure"] = *journal.failure;
  }
  if (journal.removalFailure) {
    json["removal_failure"] = *journal.removalFailure;
  }
}

void to_json(Json& json, const ContainerSizeRefused& refusal) {
  json = {{"reason", "size"}, {"expected", refusal.expected}, {"actual", refusal.actual}};
}

void to_json(Json& json, const SlotListRefusal& refusal) {
  json = {{"reason", "slot-list"}, {"message", refusal.message}};
}

namespace {

// Gives every alternative of WriteRefusal an object whose "reason" tells a script which other keys
// to expect. The first two overloads convert through the to_json functions above; the rest build
// their object here.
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

void to_json(Json& json, const WriteRefusal& refusal) { json = std::visit(RefusalJson{}, refusal); }
