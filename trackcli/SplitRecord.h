#pragma once

#include <optional>
#include <string>

#include "ExitStatus.h"
#include "JsonDocument.h"
#include "tracksplit/ExportReport.h"

// What one split did, filled in as it goes; its JSON document is drawn from
// it at the end.
struct SplitRecord {
  std::wstring container;
  std::wstring folder;
  // An operand found wrong before anything was done.
  std::optional<std::wstring> refusedOperand;
  // The displayed text of a library exception that stopped the export.
  std::optional<std::wstring> exception;
  // The journal found beside the container: an earlier patch was cut off.
  std::optional<std::wstring> journal;
  ExportRecord exported;
  int exitStatus = kExitFailure;
};

// The document: every key on every path, null or empty where nothing
// happened.
void to_json(Json& json, const SplitRecord& record);
