#pragma once

#include "Console.h"
#include "JournaledWriteLines.h"
#include "RestoreRecord.h"

// trackcli restore's lines, each told as it happens, as patch's.
class RestoreLines : public JournaledWriteLines {
 public:
  RestoreLines(Console& console, const RestoreRecord& record, bool json)
      : JournaledWriteLines(console, record, json, L"restore"), record_(record) {}

  using JournaledWriteLines::operator();
  void operator()(const SlotRestore& done);
  void operator()(const RestoreRefusal& refusal);

 private:
  const RestoreRecord& record_;
};

// Ends the restore: lists the slots asked for that it did not come to,
// writes the summary line, sets the exit status and, with json, writes the
// record's document. Returns the exit status.
int FinishRestore(Console& console, RestoreRecord& record, bool json);
