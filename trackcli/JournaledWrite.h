#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Journal.h"
#include "JournalPlaces.h"
#include "JournaledWriteReport.h"
#include "MarkerScan.h"
#include "OpenedFile.h"
#include "SlotList.h"
#include "common/FileIdentity.h"
#include "common/FileSystem.h"
#include "common/PageBuffer.h"
#include "common/ReadAhead.h"

// The crash-safe write of patch and restore, in the order it runs:
//   Open     the container opened, its lock first, so that the journal of a
//            run still going is not taken for a cut-off one; a journal looked
//            for beside the file opened and beside the name given; the slot
//            table checked against the container.
//   (the command's own checks, which read the container through Container()
//   and Buffer() and hand back a plan)
//   Write    blocks reserved (with threads for the reads, on one of their
//            own while the journal is written: a failed reservation then
//            removes it again), the journal written and marked complete, each
//            piece copied, the container flushed, the journal removed.
//
// What holds on the disk in each of the writer's states:
//   opened      nothing written: the container as found.
//   reserved    the container's blocks allocated, its bytes unchanged.
//   journaled   journal complete and flushed, container unchanged.
//   copying     journal complete; each range old, new, or (the one being
//               written) part of each: recover puts back the old.
//   flushed     journal complete, container wholly new and on the disk.
//   done        journal removed: the container new, nothing to recover.
// A failure before `journaled` leaves the container as it was
// (StoppedUnchanged); in `copying`, or the flush, leaves the journal for
// recover (LeftForRecover); the removal, a new container beside its journal
// (JournalLeftOver). The journal is removed only while the name still leads
// to the file written (else NameLeadsElsewhere).
//
// Every read is a positioned read, made ahead on a few threads (ReadAhead):
// no file is mapped, so one that shrinks under a read is a failed read, and
// a plan of any number of pieces holds a few files open at most.

// Where a piece's new bytes come from: a file, from an offset in it. The
// file is opened by path when its piece is read, and must then be the one
// the command checked (identity, when it could be told), no larger than it
// was then: a file rewritten in place and grown since is another version.
struct PieceSource {
  std::wstring path;
  std::uint64_t offset = 0;
  std::optional<FileIdentity> identity;
  std::optional<std::uint64_t> size;
  // With a track list as the table: the slot's old bytes that follow the
  // piece. The bytes the journal reads must keep the list as the checked
  // ones did (the marker at their start, no other, none made with those).
  std::optional<std::uint64_t> trackListFollowing;
};

// What the source of a piece is, as far as the write needs it: the file's
// identity without its path, or nothing when the system cannot tell it.
std::optional<FileIdentity> SourceIdentity(FileSystem& fileSystem, NativeHandle file);

// One range of the container to receive the bytes of its source; slot is
// the record's entry that tells how its write went.
struct PlanPiece {
  std::uint32_t slot = 0;
  JournalRange range;
  PieceSource source;
};

// The pieces in ascending order of their ranges, apart.
using WritePlan = std::vector<PlanPiece>;

class JournaledWrite {
 public:
  // The container is the report's; a dry run opens it as the write would,
  // and writes nothing.
  JournaledWrite(FileSystem& fileSystem, JournaledWriteReport& report, const ChosenSlotTable& table,
                 bool dryRun);

  // opened: false when the write is not to go on (it was told why).
  bool Open();

  // For the command's checks, once opened.
  NativeHandle Container() const { return container_.Handle(); }
  std::uint64_t Size() const { return container_.Size(); }
  std::span<std::byte> Buffer() { return {buffer_.Data(), buffer_.Size()}; }
  ReadPool& Pool() { return pool_; }
  const std::wstring& JournalPath() const { return journalPath_; }

  // What a dry run checks of the journal: that it can be made beside the
  // container. False when it cannot (told).
  bool JournalCanBeMade();

  // reserved, journaled, copying, flushed, done: the run's end. Each piece's
  // slot entry tells what became of it.
  WriteEnd Write(const WritePlan& plan);

 private:
  bool CheckSlotList();
  // A failure when the container is no longer the size it was opened with.
  std::optional<SystemCallFailure> SizeKept();
  // Opens the piece's source; a failure, or `replaced` when another file
  // now has its name.
  std::optional<SystemCallFailure> OpenSource(const PieceSource& source, OpenedFile& file,
                                              bool& replaced);
  // The plan's sources, for the journal to read the new bytes from and for
  // the copy, a few files at a time, in the plan's order.
  class PlanSources final : public NewBytesSource {
   public:
    PlanSources(JournaledWrite& write, const WritePlan& plan) : write_(write), plan_(plan) {}
    NewBytesBatch Open(std::size_t first) override;
    SystemCallFailure ReadFailure(std::size_t range, const SystemCallResult& read) override;
    NewBytesCheck Check(std::size_t range, std::uint64_t at,
                        std::span<const std::byte> bytes) override;
    NewBytesCheck Finish(std::size_t range) override;

   private:
    void TakeMarkers(std::size_t length);

    JournaledWrite& write_;
    const WritePlan& plan_;
    std::deque<OpenedFile> files_;
    // The file of each range of the batch, from first_.
    std::vector<NativeHandle> handles_;
    std::size_t first_ = 0;
    // The marker search over the range being read, when it keeps a list.
    std::optional<MarkerScan> scan_;
    std::vector<std::byte> window_;
    bool atStart_ = false;
    bool markerInside_ = false;
  };
  // Copies every piece in order; false at the first that failed or whose
  // source changed (its entry says which).
  bool CopyAll(const WritePlan& plan, const std::vector<JournaledRange>& journaled);
  // Copies a piece chunk by chunk from its reads, the next of reads, each
  // chunk checked against the journal first; false as CopyAll.
  bool Copy(const PlanPiece& piece, const JournaledRange& journaled, ReadAhead& reads);

  FileSystem& fileSystem_;
  JournaledWriteReport& report_;
  const ChosenSlotTable& table_;
  bool dryRun_;
  OpenedFile container_;
  std::wstring journalPath_;
  // Where its journal lies, and the file opened.
  JournalPlaces places_;
  PageBuffer buffer_;
  ReadPool pool_;
};
