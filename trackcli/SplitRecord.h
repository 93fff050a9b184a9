#pragma once

#include <optional>
#include <string>

#include "CommandRecord.h"
#include "ExitStatus.h"
#include "JsonDocument.h"
#include "tracksplit/ExportReport.h"

// What one split did, filled in as it goes; its exit status, its closing
// line and its JSON document are drawn from it at the end.
struct SplitRecord {
  std::wstring container;
  std::wstring folder;
  // An operand found wrong before anything was done.
  std::optional<RefusedOperand> refusedOperand;
  // A library exception that stopped the export.
  std::optional<ExceptionText> exception;
  // The journal found beside the container: an earlier patch was cut off.
  std::optional<JournalRecord> journal;
  ExportRecord exported;
  int exitStatus = kExitFailure;
};

// Success is every track found written whole, with the list.
int SplitExitStatus(const SplitRecord& record);

// The document: every key on every path, null or empty where nothing
// happened.
void to_json(Json& json, const SplitRecord& record);
