#include "CommandRecord.h"

#include "FailureText.h"

namespace {

struct FailureLineOf {
  std::wstring operator()(const SystemCallFailure& failure) const { return FailureLine(failure); }
  std::wstring operator()(const RefusedOperand& refused) const { return refused.message; }
  std::wstring operator()(const ExceptionText& exception) const { return exception.text; }
};

}  // namespace

std::wstring CommandFailureLine(const CommandFailure& failure) {
  return std::visit(FailureLineOf{}, failure);
}

std::wstring InUseLine(const ContainerInUse& inUse, const std::wstring& command) {
  return inUse.failure.path + L" is in use by another program (" + FailureLine(inUse.failure) +
         L"); nothing was done: " + command + L" again once it has finished";
}

std::wstring JournalFoundLine(const JournalRecord& journal, const std::wstring& container) {
  return journal.path + L": an earlier patch of " + container +
         L" was cut off; run trackcli recover " + container + L" first";
}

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
  const bool found = journal.status == JournalRecord::Status::Found;
  json = {{"file", journal.path}, {"status", found ? "found" : "failed"}};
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
