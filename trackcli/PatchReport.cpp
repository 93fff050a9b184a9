#include "PatchReport.h"

#include <algorithm>

#include "FailureText.h"
#include "TextFormat.h"
#include "TrackCli.h"
#include "common/ExceptionDisplay.h"
#include "common/SystemErrorText.h"
#include "trackpatch/ImportMessageBoxes.h"

namespace {

bool IsMissing(const SlotResult& result) {
  return result.outcome == SlotOutcome::NotOpened && IsMissingFile(result.failure.code);
}

bool IsImported(const SlotResult& result) {
  return result.outcome == SlotOutcome::Replaced || result.outcome == SlotOutcome::Fits;
}

const char* OutcomeName(const SlotResult& result) {
  switch (result.outcome) {
    case SlotOutcome::NotOpened:
      return IsMissing(result) ? "no-file" : "unreadable";
    case SlotOutcome::TooLarge:
      return "too-large";
    case SlotOutcome::Empty:
      return "empty";
    case SlotOutcome::Unreadable:
      return "unreadable";
    case SlotOutcome::Fits:
      return "would-be-replaced";
    case SlotOutcome::WriteFailed:
      return "write-failed";
    case SlotOutcome::ChangedAfterCheck:
      return "changed";
    case SlotOutcome::Replaced:
      return "replaced";
    case SlotOutcome::Unchanged:
      return "unchanged";
  }
  return "";
}

// Why a slot file was not imported, in words; empty for the others.
std::wstring Reason(const SlotResult& result) {
  switch (result.outcome) {
    case SlotOutcome::NotOpened:
      return IsMissing(result) ? L"" : FailureLine(result.failure);
    case SlotOutcome::TooLarge:
      return result.path + L" is " + GroupedNumber(result.streamSize) + L" bytes, " +
             GroupedNumber(result.streamSize - result.slotSize) + L" more than the slot holds (" +
             GroupedNumber(result.slotSize) + L")";
    case SlotOutcome::Empty:
      return result.path + L" is empty";
    case SlotOutcome::ChangedAfterCheck:
      return result.path + L" changed after it was checked; the patch stopped there";
    case SlotOutcome::Unreadable:
    case SlotOutcome::WriteFailed:
      return FailureLine(result.failure);
    case SlotOutcome::Fits:
    case SlotOutcome::Replaced:
    case SlotOutcome::Unchanged:
      return L"";
  }
  return L"";
}

// "1-4, 6, 8-11".
std::wstring SlotRanges(const std::vector<std::uint32_t>& slots) {
  std::wstring text;
  for (std::size_t i = 0; i < slots.size();) {
    std::size_t last = i;
    while (last + 1 < slots.size() && slots[last + 1] == slots[last] + 1) {
      ++last;
    }
    text += (text.empty() ? L"" : L", ") + std::to_wstring(slots[i]);
    if (last > i) {
      text += L"-" + std::to_wstring(slots[last]);
    }
    i = last + 1;
  }
  return text;
}

}  // namespace

PatchReport::PatchReport(Console& console, const CommandLine& line, const std::wstring& tableName,
                         bool builtInTable)
    : console_(console),
      json_(line.json),
      dryRun_(line.dryRun),
      container_(line.operands[0]),
      folder_(line.operands[1]),
      tableName_(tableName),
      builtInTable_(builtInTable) {}

void PatchReport::SystemCallFailed(const SystemCallFailure& failure) {
  failures_.push_back(FailureJson(failure));
  Failure(FailureLine(failure));
}

void PatchReport::ContainerSizeRefused(const std::wstring& path, std::uint64_t expected,
                                       std::uint64_t actual) {
  refusal_ = {{"reason", "size"}, {"expected", expected}, {"actual", actual}};
  if (builtInTable_) {
    Failure(path + L": " + GroupedNumber(actual) +
            L" bytes, but the built-in slot table is for a container of " +
            GroupedNumber(expected) + L" bytes (" + kSizeCheckFailedText + L")");
  } else {
    Failure(path + L": " + GroupedNumber(actual) + L" bytes, but " + tableName_ + L" ends at " +
            GroupedNumber(expected) + L" bytes: it lists another container");
  }
}

void PatchReport::SlotDone(const SlotResult& result) {
  const bool noFile = IsMissing(result);
  Json entry = {{"number", result.slot},
                {"outcome", OutcomeName(result)},
                {"file", JsonText(result.path)},
                {"stream_size", result.outcome == SlotOutcome::NotOpened ? Json(nullptr)
                                                                         : Json(result.streamSize)},
                {"slot_size", result.slotSize}};
  const std::wstring reason = Reason(result);
  if (!reason.empty()) {
    entry["reason"] = JsonText(reason);
  }
  if (!noFile && !result.failure.operation.empty()) {
    entry["failure"] = FailureJson(result.failure);
  }
  slots_.push_back(std::move(entry));

  const std::wstring slot = L"slot " + std::to_wstring(result.slot) + L": ";
  if (result.outcome == SlotOutcome::Unchanged) {
    Line(slot + L"already holds " + result.path + L"; nothing written");
  } else if (IsImported(result)) {
    Line(slot + (result.outcome == SlotOutcome::Fits ? L"would be replaced, " : L"replaced, ") +
         GroupedNumber(result.streamSize) + L" of " + GroupedNumber(result.slotSize) + L" bytes");
  } else if (!noFile) {
    Failure(slot + reason + L"; not imported");
  }
}

void PatchReport::Ignored(const std::wstring& name, const std::wstring& reason) {
  ignored_.push_back({{"name", JsonText(name)}, {"reason", JsonText(reason)}});
  Line(L"ignored " + name + L": " + reason);
}

void PatchReport::Backup(const std::wstring& path, const BackupResult& result, std::uint64_t size) {
  using Status = BackupResult::Status;
  backup_ = {{"file", JsonText(path)}};
  switch (result.status) {
    case Status::Written:
      backup_["status"] = "written";
      Line(L"backup written to " + path + L" (" + GroupedNumber(size) + L" bytes)");
      break;
    case Status::WouldBeWritten:
      backup_["status"] = "would-be-written";
      Line(L"dry run: a backup would be written to " + path);
      break;
    case Status::AlreadyThere:
      backup_["status"] = "already-there";
      Failure(path + L" already exists: no backup made, " + container_ + L" is unchanged");
      break;
    case Status::Failed:
      backup_["status"] = "failed";
      backup_["failure"] = FailureJson(result.failure);
      Failure(FailureLine(result.failure) + L": no backup made" +
              (result.leftOver ? L", and the part written could not be removed" : L""));
      break;
  }
}

void PatchReport::SlotListRefused(const std::wstring& message) {
  refusal_ = {{"reason", "slot-list"}, {"message", JsonText(message)}};
  Failure(message);
}

void PatchReport::OperandRefused(const std::wstring& text) {
  failures_.push_back({{"operation", "check"}, {"message", JsonText(text)}});
  Failure(text);
}

void PatchReport::ContainerInUse(const SystemCallFailure& failure) {
  failures_.push_back(FailureJson(failure));
  Failure(failure.path + L" is in use by another program (" + FailureLine(failure) +
          L"); nothing was done: patch again once it has finished");
}

void PatchReport::RoomLacking(const std::wstring& folder, std::uint64_t journalBytes,
                              std::uint64_t backupBytes, std::uint64_t freeBytes) {
  refusal_ = {{"reason", "space"},
              {"folder", JsonText(folder)},
              {"journal", journalBytes},
              {"backup", backupBytes},
              {"free", freeBytes}};
  Failure(L"dry run: the journal (" + GroupedNumber(journalBytes) + L" bytes)" +
          (backupBytes > 0 ? L" and the backup (" + GroupedNumber(backupBytes) + L" bytes)" : L"") +
          L" need " + GroupedNumber(journalBytes + backupBytes) + L" bytes in " + folder +
          L", but only " + GroupedNumber(freeBytes) + L" are free there");
}

void PatchReport::JournalFound(const std::wstring& journalPath) {
  journal_ = {{"file", JsonText(journalPath)}, {"status", "found"}};
  Failure(journalPath + L": an earlier patch of " + container_ +
          L" was cut off; run trackcli recover " + container_ + L" first");
}

void PatchReport::JournalFailed(const SystemCallFailure& failure) {
  journal_ = {
      {"file", JsonText(failure.path)}, {"status", "failed"}, {"failure", FailureJson(failure)}};
  Failure(FailureLine(failure));
}

void PatchReport::Exception(const LibraryException& exception) {
  const std::wstring text = ExceptionDisplayText(exception.Message());
  failures_.push_back({{"operation", JsonText(text)}});
  Failure(text);
}

int PatchReport::Finish(const ImportOutcome& outcome, End end) {
  std::vector<std::uint32_t> missing;
  std::uint64_t imported = 0;
  std::uint64_t notImported = 0;
  std::uint64_t unchanged = 0;
  for (const SlotResult& result : outcome.slots) {
    if (IsMissing(result)) {
      missing.push_back(result.slot);
    } else if (result.outcome == SlotOutcome::Unchanged) {
      ++unchanged;
    } else if (IsImported(result)) {
      ++imported;
    } else {
      ++notImported;
    }
  }
  std::sort(missing.begin(), missing.end());
  if (!missing.empty()) {
    Line(Counted(missing.size(), L"slot", L"slots") + L" without a file: " + SlotRanges(missing));
  }

  const std::wstring replaced = Counted(imported, L"slot", L"slots");
  const std::wstring rejected = Counted(notImported, L"slot file", L"slot files");
  const std::wstring held =
      unchanged == 0 ? L"" : L", " + std::to_wstring(unchanged) + L" already held their files";
  int status = kExitFailure;
  if (end == End::StoppedUnchanged || !outcome.containerMapped) {
    Failure((dryRun_ ? L"dry run failed: " : L"patch failed: ") + container_ + L" is unchanged");
  } else if (end == End::LeftForRecover) {
    Failure(L"patch failed: " + container_ + L" may be partly changed; its journal holds the " +
            L"original bytes: run trackcli recover " + container_);
  } else if (end == End::JournalLeftOver) {
    Failure(L"patch done, but its journal could not be removed: remove it by hand, as " +
            std::wstring(L"trackcli recover would undo the patch"));
  } else if (dryRun_) {
    const std::wstring summary =
        L"dry run: " + replaced + L" would be replaced in " + container_ + held;
    if (notImported > 0) {
      Failure(summary + L", " + rejected + L" would not be imported; nothing written");
    } else {
      status = kExitSuccess;
      Line(summary + L"; nothing written");
    }
  } else if (!outcome.flushed) {
    Failure(L"patch failed: the changes may not have reached " + container_);
  } else if (notImported > 0) {
    Failure(L"patch incomplete: " + replaced + L" replaced in " + container_ + held + L", " +
            rejected + L" not imported");
  } else {
    status = kExitSuccess;
    Line(replaced + L" replaced in " + container_ + held +
         (imported == 0 && unchanged > 0 ? L"; nothing written" : L""));
  }

  if (json_) {
    std::sort(slots_.begin(), slots_.end(),
              [](const Json& a, const Json& b) { return a["number"] < b["number"]; });
    WriteJson(console_, {{"command", "patch"},
                         {"container", JsonText(container_)},
                         {"folder", JsonText(folder_)},
                         {"dry_run", dryRun_},
                         {"slot_table", builtInTable_ ? Json("built-in") : JsonText(tableName_)},
                         {"backup", backup_},
                         {"journal", journal_},
                         {"refusal", refusal_},
                         {"ignored", ignored_},
                         {"slots", slots_},
                         {"failures", failures_},
                         {"totals",
                          {{"replaced", imported},
                           {"unchanged", unchanged},
                           {"not_imported", notImported},
                           {"without_file", missing.size()}}},
                         {"flushed", outcome.flushed},
                         {"exit_status", status}});
  }
  return status;
}

void PatchReport::Line(const std::wstring& text) {
  if (!json_) {
    console_.Out(text + L"\n");
  }
}

void PatchReport::Failure(const std::wstring& text) { console_.Error(text + L"\n"); }
