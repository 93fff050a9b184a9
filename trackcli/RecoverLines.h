#pragma once

#include <string>

#include "Console.h"
#include "RecoverRecord.h"

// trackcli recover's lines, each told from the record as it is filled:
// failures and what needs a hand on standard error, the rest on standard
// output, which --json keeps for its document.
class RecoverLines {
 public:
  RecoverLines(Console& console, const RecoverRecord& record, bool json)
      : console_(console), record_(record), json_(json) {}

  void Refused(const std::wstring& refusal);
  void InUse(const SystemCallFailure& failure);
  // The container's finding: several names, none, name too long.
  void Found();
  // What was found in, and done with, the journal.
  void Judged(const RecoveredJournal& journal);
  void RemovedPartialBackup();
  // The last failure, and the state it left: with partly, the container may
  // be partly put back; else it and its journal are as they were.
  void Failed(const SystemCallFailure& failure, bool partly);
  // The journal's removal failed after the container was put back.
  void JournalKept(const SystemCallFailure& failure);

 private:
  void Out(const std::wstring& text);
  void Error(const std::wstring& text);
  std::wstring WhatToDo(const std::wstring& journal) const;

  Console& console_;
  const RecoverRecord& record_;
  bool json_;
};
