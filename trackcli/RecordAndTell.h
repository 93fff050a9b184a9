#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CommandRecord.h"
#include "JournaledOpen.h"
#include "JournaledWrite.h"

// How a command keeps its account: each fact goes into the record first,
// then the lines are told it from there, so the record is all that happened
// and the lines never say more.
template <typename Record, typename Lines>
class RecordAndTell {
 public:
  RecordAndTell(Record& record, Lines& lines) : record_(record), lines_(lines) {}

  // Each slot's entry is in the record from the start, not reached: it is
  // filled in place.
  template <typename SlotDone>
  void Done(SlotDone done) {
    auto entry = std::find_if(record_.slots.begin(), record_.slots.end(),
                              [&](const SlotDone& listed) { return listed.slot == done.slot; });
    if (entry == record_.slots.end()) {
      entry = record_.slots.insert(entry, std::move(done));
    } else {
      *entry = std::move(done);
    }
    lines_(*entry);
  }

  void Fail(CommandFailure failure) {
    record_.failures.push_back(std::move(failure));
    lines_(record_.failures.back());
  }

  void Fail(const ContainerInUse& inUse) {
    record_.inUse = true;
    record_.failures.push_back(inUse.failure);
    lines_(inUse);
  }

  template <typename Refusal>
  void Refuse(Refusal refusal) {
    record_.refusal = std::move(refusal);
    lines_(*record_.refusal);
  }

  void Journal(JournalRecord journal) {
    record_.journal = std::move(journal);
    lines_(*record_.journal);
  }

  void Stopped(const OpenStop& stop) {
    if (const auto* inUse = std::get_if<ContainerInUse>(&stop)) {
      Fail(*inUse);
    } else if (const auto* failure = std::get_if<SystemCallFailure>(&stop)) {
      Fail(*failure);
    } else if (const auto* journal = std::get_if<JournalRecord>(&stop)) {
      Journal(*journal);
    } else if (const auto* list = std::get_if<SlotListRefusal>(&stop)) {
      Refuse(*list);
    } else if (const auto* size = std::get_if<ContainerSizeRefused>(&stop)) {
      Refuse(*size);
    } else if (const auto* operand = std::get_if<RefusedOperand>(&stop)) {
      Fail(*operand);
    }
  }

 private:
  Record& record_;
  Lines& lines_;
};

// A journaled write's own steps, once everything is checked, kept in the
// record: the allocation and the journal, then copyAndFlush, then the
// journal's removal. rangeSource(i) is the file range i's new bytes come
// from, for a journal that failed reading them.
template <typename Record, typename Lines>
WriteEnd WriteJournaled(RecordAndTell<Record, Lines>& say, JournaledWrite& write,
                        const std::wstring& journalPath, const std::vector<JournalRange>& ranges,
                        const std::vector<const std::byte*>& replacements,
                        const std::function<std::wstring(std::size_t)>& rangeSource,
                        const std::function<bool()>& copyAndFlush) {
  JournaledWrite::Start started = write.Begin(journalPath, ranges, replacements);
  if (started.allocation) {
    say.Fail(*started.allocation);
    return WriteEnd::StoppedUnchanged;
  }
  JournalWriteResult& written = started.journal;
  if (!written.Succeeded()) {
    if (written.failedRange) {
      written.failure->path = rangeSource(*written.failedRange);
    }
    say.Journal(
        {journalPath, JournalRecord::Status::Failed, written.failure, written.removalFailure});
    return WriteEnd::StoppedUnchanged;
  }
  if (!copyAndFlush()) {
    return WriteEnd::LeftForRecover;
  }
  // Only now is the original no longer needed.
  if (const auto failed = write.RemoveJournal()) {
    say.Journal({journalPath, JournalRecord::Status::Failed, failed, {}});
    return WriteEnd::JournalLeftOver;
  }
  return WriteEnd::Ran;
}
