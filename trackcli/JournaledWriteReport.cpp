/*
 * Keeps the account of one patch or restore: a reporting method stores its fact in the shared
 * record and then words the line from what was stored. Run checks the operands, calls the steps,
 * which report through these methods, and hands over to Finish. There the derived class's
 * ExitStatus, Summary and, for JSON, Document give the end from the same record, so a fact must be
 * stored before Finish runs.
 */
#include "JournaledWriteReport.h"

#include <algorithm>

#include "FailureText.h"
#include "common/ExceptionDisplay.h"
#include "common/FileSystem.h"
#include "common/LibraryException.h"
#include "common/SystemError.h"
#include "common/SystemErrorText.h"

namespace {

struct FailureLineOf {
  std::wstring operator()(const SystemCallFailure& failure) const { return FailureLine(failure); }
  std::wstring operator()(const RefusedOperand& refused) const { return refused.message; }
  std::wstring operator()(const ExceptionText& exception) const { return exception.text; }
};

}  // namespace

std::wstring JournalLeftOverSummary(const JournaledWriteRecord& record, const std::wstring& done) {
  const std::wstring& container = record.container;
  const std::wstring recover = L"trackcli recover " + container;
  const std::wstring flushed = done + L": " + container + L" is written and flushed, but ";
  const std::wstring finished = L" finds it finished, undoes nothing and removes the journal";
  // Without a recorded failure there is no cause to name, so the text says only that the journal
  // is still there.
  if (!record.journal || !record.journal->failure) {
    return flushed + L"its journal is still there: run " + recover + L", which" + finished;
  }
  const SystemCallFailure& failure = *record.journal->failure;
  // The failed operation picks the text and what failure.path means: the journal itself when the
  // delete failed, so its folder is derived from it, and the folder when only the flush after the
  // removal failed.
  if (failure.operation == std::wstring(kDeleteFileError)) {
    return flushed + L"its journal " + failure.path + L" could not be removed " +
           CodeAndDescription(failure.code) + L". Run " + recover + L" once " +
           FolderOfFile(failure.path) + L" lets this user remove it: recover" + finished;
  }
  // Removed, but the folder's flush failed: a power cut could bring it back.
  return flushed + L"the removal of its journal " + record.journal->path +
         L" could not be flushed to " + failure.path + L" " + CodeAndDescription(failure.code) +
         L". Should the journal be there after a power cut, run " + recover + L": it" + finished;
}

SlotEntry& JournaledWriteReport::Entry(std::uint32_t slot) {
  // The binary search needs the slots in ascending order. With slots 1, 2 and 4, asking for 3
  // stops at 4 and asking for 5 reaches the end; both throw. The reference returned holds only
  // until the list is resized.
  std::vector<SlotEntry>& slots = record_.slots;
  const auto entry = std::lower_bound(
      slots.begin(), slots.end(), slot,
      [](const SlotEntry& listed, std::uint32_t number) { return listed.slot < number; });
  if (entry == slots.end() || entry->slot != slot) {
    throw RangeError();  // only slots of the record's own table are done
  }
  return *entry;
}

void JournaledWriteReport::Fail(CommandFailure failure) {
  // The failure is moved away here, so the line has to be drawn from the record.
  record_.failures.push_back(std::move(failure));
  Error(std::visit(FailureLineOf{}, record_.failures.back()));
}

void JournaledWriteReport::InUse(const ContainerInUse& inUse) {
  // Stored as a flag and as a failure, but not through Fail, whose plain line would come on top of
  // the fuller one below.
  record_.inUse = true;
  record_.failures.push_back(inUse.failure);
  Error(inUse.failure.path + L" is in use by another program (" + FailureLine(inUse.failure) +
        L"); nothing was done: " + command_ + L" again once it has finished");
}

void JournaledWriteReport::Refuse(WriteRefusal refusal) {
  record_.refusal = std::move(refusal);
  RefusalLine(*record_.refusal);
}

void JournaledWriteReport::Journal(JournalRecord journal) {
  record_.journal = std::move(journal);
  const JournalRecord& told = *record_.journal;
  if (told.status == JournalRecord::Status::Found) {
    Error(told.path + L": an earlier patch of " + record_.container +
          L" was cut off; run trackcli recover " + record_.container + L" first");
    return;
  }
  if (told.status == JournalRecord::Status::CannotBeMade && told.failure) {
    Error(FailureLine(*told.failure) + L": no journal can be made beside " + record_.container +
          L", and without one it cannot be " + (command_ == L"patch" ? L"patched" : L"restored") +
          L" safely" +
          (IsNameTooLong(told.failure->code) ? L"; give the container a shorter name" : L""));
    return;
  }
  for (const auto& failure : {told.failure, told.removalFailure}) {
    if (failure) {
      Error(FailureLine(*failure));
    }
  }
}

int JournaledWriteReport::Run(const std::vector<std::optional<std::wstring>>& refusedOperands,
                              const std::function<WriteEnd()>& steps) {
  // The first refusal ends the run before any step, yet Finish still gives it an exit status and a
  // summary.
  for (const auto& refused : refusedOperands) {
    if (refused) {
      Fail(RefusedOperand{*refused});
      return Finish();
    }
  }
  try {
    record_.end = steps();
  } catch (const LibraryException& exception) {
    Fail(ExceptionText{ExceptionDisplayText(exception.Message())});
    record_.end = WriteEnd::StoppedUnchanged;
  }
  return Finish();
}

int JournaledWriteReport::Finish() {
  record_.exitStatus = ExitStatus();
  // Summary runs under JSON too: Out drops its lines then, while Error still prints.
  Summary();
  if (json_) {
    WriteJson(console_, Document());
  }
  return record_.exitStatus;
}

void JournaledWriteReport::Out(const std::wstring& text) {
  if (!json_) {
    console_.Out(text + L"\n");
  }
}

void JournaledWriteReport::Error(const std::wstring& text) { console_.Error(text + L"\n"); }
