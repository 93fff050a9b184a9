#pragma once

#include "Console.h"
#include "JournaledWriteReport.h"
#include "RestoreRecord.h"

// trackcli restore's record and its lines, each told as it happens, as
// patch's.
class RestoreReport : public JournaledWriteReport {
 public:
  RestoreReport(Console& console, RestoreRecord& record, bool json)
      : JournaledWriteReport(console, record, json, L"restore"), record_(record) {}

 private:
  void SlotLine(const SlotEntry& entry) override;
  void RefusalLine(const WriteRefusal& refusal) override;
  int ExitStatus() const override;
  void Summary() override;
  Json Document() const override;

  RestoreRecord& record_;
};
