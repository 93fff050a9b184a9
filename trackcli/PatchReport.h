#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Backup.h"
#include "CommandLine.h"
#include "Console.h"
#include "JsonDocument.h"
#include "common/LibraryException.h"
#include "trackpatch/ImportReport.h"

// trackcli patch's account: one line per outcome as it happens (failures on
// standard error, the rest on standard output) and a summary, or with --json
// the same facts in one document at the end.
class PatchReport final : public ImportReport {
 public:
  // tableName: "the built-in slot table" or the track list's path.
  PatchReport(Console& console, const CommandLine& line, const std::wstring& tableName,
              bool builtInTable);

  void SystemCallFailed(const SystemCallFailure& failure) override;
  void ContainerSizeRefused(const std::wstring& path, std::uint64_t expected,
                            std::uint64_t actual) override;
  void SlotDone(const SlotResult& result) override;

  // A name in the folder that looks like a slot file but is not one.
  void Ignored(const std::wstring& name, const std::wstring& reason);
  void Backup(const std::wstring& path, const BackupResult& result, std::uint64_t size);
  void Exception(const LibraryException& exception);
  // An operand found wrong before anything was done.
  void OperandRefused(const std::wstring& text);
  // The track list given as the slot table does not fit the container.
  void SlotListRefused(const std::wstring& message);

  // Another program holds the container: its open failed for that.
  void ContainerInUse(const SystemCallFailure& failure);
  // A dry run found too little room for what the patch would write.
  void RoomLacking(const std::wstring& folder, std::uint64_t journalBytes,
                   std::uint64_t backupBytes, std::uint64_t freeBytes);

  // A journal beside the container: an earlier patch was cut off.
  void JournalFound(const std::wstring& journalPath);
  // What the journal of this patch became.
  void JournalFailed(const SystemCallFailure& failure);

  // How the patch ended, beside what the outcome tells of each slot.
  enum class End {
    Ran,               // to its end; the outcome tells the rest
    StoppedUnchanged,  // before anything in the container changed
    LeftForRecover,    // changes began and could not be completed or flushed
    JournalLeftOver,   // patched and flushed, but its journal is still there
  };
  // Ends the report and returns the exit status.
  int Finish(const ImportOutcome& outcome, End end);

 private:
  void Line(const std::wstring& text);
  void Failure(const std::wstring& text);

  Console& console_;
  bool json_;
  bool dryRun_;
  std::wstring container_;
  std::wstring folder_;
  std::wstring tableName_;
  bool builtInTable_;
  Json slots_ = Json::array();
  Json ignored_ = Json::array();
  Json failures_ = Json::array();
  Json backup_ = nullptr;
  Json refusal_ = nullptr;
  Json journal_ = nullptr;
};
