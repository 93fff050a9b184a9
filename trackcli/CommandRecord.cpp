#include "CommandRecord.h"

Json SlotTableJson(const ChosenSlotTable& table) {
  return table.builtIn ? Json("built-in") : Json(table.name);
}

void to_json(Json& json, const RefusedOperand& refused) {
  json = {{"operation", "check"}, {"message", refused.message}};
}

void to_json(Json& json, const ExceptionText& exception) { json = {{"operation", exception.text}}; }

void to_json(Json& json, const CommandFailure& failure) {
  std::visit([&](const auto& kind) { json = kind; }, failure);
}

void to_json(Json& json, const JournalRecord& journal) {
  using Status = JournalRecord::Status;
  json = {{"file", journal.path},
          {"status", journal.status == Status::Found          ? "found"
                     : journal.status == Status::CannotBeMade ? "cannot-be-made"
                                                              : "failed"}};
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
