#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CommandRecord.h"
#include "Console.h"

// The summary of a write that is done and flushed but whose journal could
// not be removed (or its removal made durable): done is "patch done" or
// "restore done". Recover is what removes it safely: it finds the write
// finished and undoes nothing.
std::wstring JournalLeftOverSummary(const JournaledWriteRecord& record, const std::wstring& done);

// How patch and restore keep their account: each fact goes into the record
// first, then its line is told from there, so the record is all that
// happened and the lines never say more. Failures go to standard error, the
// rest to standard output, which --json keeps for its document. Each command
// adds its own lines, its summary and its document.
class JournaledWriteReport {
 public:
  // command: "patch" or "restore", what the user would run again.
  JournaledWriteReport(Console& console, JournaledWriteRecord& record, bool json,
                       std::wstring command)
      : console_(console), record_(record), json_(json), command_(std::move(command)) {}
  virtual ~JournaledWriteReport() = default;
  JournaledWriteReport(const JournaledWriteReport&) = delete;
  JournaledWriteReport& operator=(const JournaledWriteReport&) = delete;

  const std::wstring& Container() const { return record_.container; }
  const std::wstring& Command() const { return command_; }
  // The record's entry of that slot, to be filled in place.
  SlotEntry& Entry(std::uint32_t slot);
  // Tells an entry once the record holds what became of it.
  void Slot(const SlotEntry& entry) { SlotLine(entry); }
  void Fail(CommandFailure failure);
  void InUse(const ContainerInUse& inUse);
  void Refuse(WriteRefusal refusal);
  void Journal(JournalRecord journal);
  void Flushed() { record_.flushed = true; }

  // A command's whole run: the operands refused first, then its steps, a
  // library's exception among them caught; then the end, drawn from the
  // record alone. Returns the exit status.
  int Run(const std::vector<std::optional<std::wstring>>& refusedOperands,
          const std::function<WriteEnd()>& steps);

  void Out(const std::wstring& text);
  void Error(const std::wstring& text);

 protected:
  virtual void SlotLine(const SlotEntry& entry) = 0;
  virtual void RefusalLine(const WriteRefusal& refusal) = 0;
  // The exit status, decided from the record before anything is told.
  virtual int ExitStatus() const = 0;
  // The last lines, once the exit status is in the record.
  virtual void Summary() = 0;
  virtual Json Document() const = 0;

 private:
  int Finish();

  Console& console_;
  JournaledWriteRecord& record_;
  bool json_;
  std::wstring command_;
};
