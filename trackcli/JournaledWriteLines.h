#pragma once

#include <string>

#include "CommandRecord.h"
#include "Console.h"

// The lines patch and restore tell alike, each as it happens: failures on
// standard error, the rest on standard output, which --json keeps for its
// document. The record gives what the texts need to say.
class JournaledWriteLines {
 public:
  // command: "patch" or "restore", what the user would run again.
  JournaledWriteLines(Console& console, const JournaledWriteRecord& record, bool json,
                      std::wstring command)
      : console_(console), record_(record), json_(json), command_(std::move(command)) {}

  void operator()(const CommandFailure& failure);
  void operator()(const ContainerInUse& inUse);
  void operator()(const JournalRecord& journal);

  void Out(const std::wstring& text);
  void Error(const std::wstring& text);

 private:
  Console& console_;
  const JournaledWriteRecord& record_;
  bool json_;
  std::wstring command_;
};
