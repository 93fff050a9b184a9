#pragma once

#include "Console.h"
#include "JournaledWriteLines.h"
#include "PatchRecord.h"

// trackcli patch's lines, each told as it happens.
class PatchLines : public JournaledWriteLines {
 public:
  PatchLines(Console& console, const PatchRecord& record, bool json)
      : JournaledWriteLines(console, record, json, L"patch"), record_(record) {}

  using JournaledWriteLines::operator();
  void operator()(const SlotResult& result);
  void operator()(const IgnoredName& ignored);
  void operator()(const BackupRecord& backup);
  void operator()(const PatchRefusal& refusal);

 private:
  const PatchRecord& record_;
};

// Ends the patch: lists the slots it did not come to, writes the summary
// line, sets the exit status and, with json, writes the record's document.
// Returns the exit status.
int FinishPatch(Console& console, PatchRecord& record, bool json);
