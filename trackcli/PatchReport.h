#pragma once

#include "Console.h"
#include "PatchRecord.h"

// trackcli patch's lines: one per event as it happens (failures on standard
// error, the rest on standard output, which --json keeps for its document).
// The record gives what the texts need to say.
class PatchLines {
 public:
  PatchLines(Console& console, const PatchRecord& record, bool json)
      : console_(console), record_(record), json_(json) {}

  void operator()(const PatchEvent& event);

  void operator()(const SlotResult& result);
  void operator()(const IgnoredName& ignored);
  void operator()(const BackupRecord& backup);
  void operator()(const PatchRefusal& refusal);
  void operator()(const CommandFailure& failure);
  void operator()(const ContainerInUse& inUse);
  void operator()(const JournalRecord& journal);

  // A line of the report's own: standard output unless json, or standard
  // error.
  void Out(const std::wstring& text);
  void Error(const std::wstring& text);

 private:
  Console& console_;
  const PatchRecord& record_;
  bool json_;
};

// Ends the patch: lists the slots it did not come to, writes the summary
// line, sets the exit status and, with json, writes the record's document.
// Returns the exit status.
int FinishPatch(Console& console, PatchRecord& record, bool json);
