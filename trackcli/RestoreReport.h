#pragma once

#include "Console.h"
#include "RestoreRecord.h"

// trackcli restore's lines, as patch's: one per event as it happens
// (failures on standard error, the rest on standard output, which --json
// keeps for its document).
class RestoreLines {
 public:
  RestoreLines(Console& console, const RestoreRecord& record, bool json)
      : console_(console), record_(record), json_(json) {}

  void operator()(const SlotRestore& done);
  void operator()(const RestoreRefusal& refusal);
  void operator()(const CommandFailure& failure);
  void operator()(const ContainerInUse& inUse);
  void operator()(const JournalRecord& journal);

  void Out(const std::wstring& text);
  void Error(const std::wstring& text);

 private:
  Console& console_;
  const RestoreRecord& record_;
  bool json_;
};

// Ends the restore: lists the slots asked for that it did not come to,
// writes the summary line, sets the exit status and, with json, writes the
// record's document. Returns the exit status.
int FinishRestore(Console& console, RestoreRecord& record, bool json);
