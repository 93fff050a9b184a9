/*
 * Adds to the shared journaled-write report what is particular to a patch: its ignored names, its
 * backup and its own wording.
 */
#pragma once

#include "Console.h"
#include "JournaledWriteReport.h"
#include "PatchRecord.h"

// trackcli patch's record and its lines, each told as it happens.
class PatchReport : public JournaledWriteReport {
 public:
  PatchReport(Console& console, PatchRecord& record, bool json)
      : JournaledWriteReport(console, record, json, L"patch"), record_(record) {}

  void Ignored(IgnoredName ignored);
  void Backup(BackupRecord backup);

 private:
  void SlotLine(const SlotEntry& entry) override;
  void RefusalLine(const WriteRefusal& refusal) override;
  int ExitStatus() const override;
  void Summary() override;
  Json Document() const override;

  // The same object the base was given, kept under its full type to reach the patch's own fields.
  PatchRecord& record_;
};
