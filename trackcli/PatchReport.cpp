/*
 * Tells a patch's events as console lines and sums them up at the end. Results go to Out;
 * refusals, failures and files not imported go to Error. Ignored names and the backup are stored
 * in the record before their lines are built, and the closing summary is worked out from the
 * record alone, so it matches the JSON document drawn from it. The exit status has to be in the
 * record by then, as it chooses between Out and Error for the last line.
 */
#include "PatchReport.h"

#include <algorithm>

#include "ExitStatus.h"
#include "FailureText.h"
#include "TextFormat.h"
#include "tracksplit/TrackList.h"

namespace {

// "1-4, 6, 8-11".
std::wstring SlotRanges(const std::vector<std::uint32_t>& slots) {
  std::wstring text;
  for (std::size_t i = 0; i < slots.size();) {
    std::size_t last = i;
    // Takes in slots that follow on by one: for 1, 2, 3, 4, 6 the first pass stops at 4 and writes
    // 1-4, and the next writes 6 alone. The slots must be in ascending order for runs to be found.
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

// The summary line's text.
std::wstring Summarise(const PatchRecord& record, const PatchTotals& totals) {
  const std::wstring& container = record.container;
  const std::wstring replaced = Counted(totals.replaced, L"slot", L"slots");
  const std::wstring rejected = Counted(totals.notImported, L"slot file", L"slot files");
  const std::wstring held = totals.unchanged == 0 ? L""
                                                  : L", " + std::to_wstring(totals.unchanged) +
                                                        L" already held their files";
  // Every end but Ran returns from this switch, so the counts are told only for a patch that got
  // through its slots.
  switch (record.end) {
    case WriteEnd::StoppedUnchanged:
      return {(record.dryRun ? L"dry run failed: " : L"patch failed: ") + container +
              L" is unchanged"};
    case WriteEnd::LeftForRecover:
      return {L"patch failed: " + container + L" may be partly changed; its journal holds the " +
              L"original bytes: run trackcli recover " + container};
    case WriteEnd::JournalLeftOver:
      return JournalLeftOverSummary(record, L"patch done");
    case WriteEnd::NameLeadsElsewhere:
      return {L"patch failed: " + container + L" is not the file patched; its journal is kept: " +
              L"once " + container + L" is the container you want, run trackcli recover " +
              container + L", which judges the journal against it"};
    case WriteEnd::Ran:
      break;
  }
  // CountSlots puts Written and WouldBeWritten in the same total, so only this flag keeps a dry
  // run from claiming that slots were replaced.
  if (record.dryRun) {
    const std::wstring summary =
        L"dry run: " + replaced + L" would be replaced in " + container + held;
    if (totals.notImported > 0) {
      return {summary + L", " + rejected + L" would not be imported; nothing written"};
    }
    return summary + L"; nothing written";
  }
  if (totals.notImported > 0) {
    return {L"patch incomplete: " + replaced + L" replaced in " + container + held + L", " +
            rejected + L" not imported"};
  }
  // With no slot replaced and some unchanged, the line adds that nothing was written; with neither
  // it has no such ending.
  return replaced + L" replaced in " + container + held +
         (totals.replaced == 0 && totals.unchanged > 0 ? L"; nothing written" : L"");
}

}  // namespace

void PatchReport::SlotLine(const SlotEntry& entry) {
  const std::wstring slot = L"slot " + std::to_wstring(entry.slot) + L": ";
  switch (entry.outcome) {
    case SlotState::Unchanged:
      Out(slot + L"already holds " + entry.file + L"; nothing written");
      return;
    case SlotState::WouldBeWritten:
    case SlotState::Written:
      Out(slot +
          (entry.outcome == SlotState::WouldBeWritten ? L"would be replaced, " : L"replaced, ") +
          GroupedNumber(*entry.fileSize) + L" of " + GroupedNumber(entry.slotSize) + L" bytes");
      return;
    // Slots without a file are told together in Summary, as ranges.
    case SlotState::NotReached:
    case SlotState::NoFile:
      return;
    // The outcomes left are those CountSlots puts under notImported, for which WhyNotImported has
    // words. A new outcome would land here too, with an empty reason until it is given one there.
    default:
      Error(slot + WhyNotImported(entry) + L"; not imported");
  }
}

void PatchReport::Ignored(IgnoredName ignored) {
  record_.ignored.push_back(std::move(ignored));
  // Read back from the record, as the argument has been moved from.
  Out(L"ignored " + record_.ignored.back().name + L": " + record_.ignored.back().reason);
}

void PatchReport::Backup(BackupRecord made) {
  record_.backup = std::move(made);
  const BackupRecord& backup = *record_.backup;
  using Status = BackupResult::Status;
  switch (backup.result.status) {
    case Status::Written:
      Out(L"backup written to " + backup.path + L" (" + GroupedNumber(backup.size) + L" bytes)");
      break;
    case Status::WouldBeWritten:
      Out(L"dry run: a backup would be written to " + backup.path);
      break;
    case Status::AlreadyThere:
      Error(backup.path + L" already exists: no backup made, " + record_.container +
            L" is unchanged");
      break;
    case Status::Failed:
      Error(FailureLine(backup.result.failure) + L": no backup made" +
            (backup.result.leftOver ? L", and the part written could not be removed" : L""));
      break;
  }
}

void PatchReport::RefusalLine(const WriteRefusal& refusal) {
  if (const auto* size = std::get_if<ContainerSizeRefused>(&refusal)) {
    const std::wstring& table = record_.table.name;
    // The built-in table is for one container size; another table is told by its name and where it
    // ends, as the list may be the wrong one.
    if (record_.table.builtIn) {
      Error(size->path + L": " + GroupedNumber(size->actual) +
            L" bytes, but the built-in slot table is for a container of " +
            GroupedNumber(size->expected) + L" bytes (" + kSizeCheckFailedText + L")");
    } else {
      Error(size->path + L": " + GroupedNumber(size->actual) + L" bytes, but " + table +
            L" ends at " + GroupedNumber(size->expected) + L" bytes: it lists another container");
    }
  } else if (const auto* list = std::get_if<SlotListRefusal>(&refusal)) {
    Error(list->message);
  } else if (const auto* room = std::get_if<RoomLacking>(&refusal)) {
    // A journal of 300 bytes and a backup of 700 need 1000; with no backup to make, its clause is
    // left out and the journal's size is the whole need.
    Error(L"dry run: the journal (" + GroupedNumber(room->journalBytes) + L" bytes)" +
          (room->backupBytes > 0
               ? L" and the backup (" + GroupedNumber(room->backupBytes) + L" bytes)"
               : L"") +
          L" need " + GroupedNumber(room->journalBytes + room->backupBytes) + L" bytes in " +
          room->folder + L", but only " + GroupedNumber(room->freeBytes) + L" are free there");
  } else if (const auto* marker = std::get_if<SlotFileMarkerRefused>(&refusal)) {
    const auto hex = [](std::uint64_t value) {
      return L"0x" + Hex8(static_cast<std::uint32_t>(value));
    };
    // The marker's offset counts from the start of the slot's file, and containerOffset from the
    // start of the container, where that byte would land.
    Error(L"slot " + std::to_wstring(marker->slot) + L": " + marker->path +
          (marker->missingAtStart
               ? L" does not begin with \"KOVS\", so none would be at the slot's START " +
                     hex(marker->containerOffset)
               : L" holds \"KOVS\" at offset " + hex(marker->offset) + L" (" +
                     hex(marker->containerOffset) + L" in the container) as well as at its start") +
          L": split would cut the patched container elsewhere, so " + record_.table.name +
          L" could never undo this patch; nothing was written");
  }
}

int PatchReport::ExitStatus() const { return PatchExitStatus(record_); }

void PatchReport::Summary() {
  const PatchTotals totals = CountSlots(record_.slots);
  if (!totals.withoutFile.empty()) {
    Out(Counted(totals.withoutFile.size(), L"slot", L"slots") + L" without a file: " +
        SlotRanges(totals.withoutFile));
  }
  const std::wstring summary = Summarise(record_, totals);
  // A dry run with a rejected file has a failing exit status too, so its summary also goes to
  // Error.
  if (record_.exitStatus == kExitSuccess) {
    Out(summary);
  } else {
    Error(summary);
  }
}

// The conversion goes through PatchRecord's to_json, so the document shows the record as it stands
// at this call.
Json PatchReport::Document() const { return record_; }
