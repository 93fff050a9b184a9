/*
 * Words the trouble a journaled write can meet as lines on standard error: a failure, a container
 * held by another program, or the state of the journal. The three overloads take the facts as
 * arguments and only read the record, where a text needs the container's name; the command's name
 * completes the advice to the user. Out, unlike Error, stays silent when the output is a JSON
 * document.
 */
#include "JournaledWriteLines.h"

#include "FailureText.h"
#include "common/SystemErrorText.h"

namespace {

struct FailureLineOf {
  std::wstring operator()(const SystemCallFailure& failure) const { return FailureLine(failure); }
  std::wstring operator()(const RefusedOperand& refused) const { return refused.message; }
  std::wstring operator()(const ExceptionText& exception) const { return exception.text; }
};

}  // namespace

void JournaledWriteLines::operator()(const CommandFailure& failure) {
  Error(std::visit(FailureLineOf{}, failure));
}

void JournaledWriteLines::operator()(const ContainerInUse& inUse) {
  Error(inUse.failure.path + L" is in use by another program (" + FailureLine(inUse.failure) +
        L"); nothing was done: " + command_ + L" again once it has finished");
}

void JournaledWriteLines::operator()(const JournalRecord& journal) {
  if (journal.status == JournalRecord::Status::Found) {
    Error(journal.path + L": an earlier patch of " + record_.container +
          L" was cut off; run trackcli recover " + record_.container + L" first");
    return;
  }
  // The text is built from the failure, so the status alone is not enough: without one, control
  // goes on to the loop below.
  if (journal.status == JournalRecord::Status::CannotBeMade && journal.failure) {
    Error(FailureLine(*journal.failure) + L": no journal can be made beside " + record_.container +
          L", and without one it cannot be " + (command_ == L"patch" ? L"patched" : L"restored") +
          L" safely" +
          (IsNameTooLong(journal.failure->code) ? L"; give the container a shorter name" : L""));
    return;
  }
  for (const auto& failure : {journal.failure, journal.removalFailure}) {
    if (failure) {
      Error(FailureLine(*failure));
    }
  }
}

void JournaledWriteLines::Out(const std::wstring& text) {
  if (!json_) {
    console_.Out(text + L"\n");
  }
}

void JournaledWriteLines::Error(const std::wstring& text) { console_.Error(text + L"\n"); }
