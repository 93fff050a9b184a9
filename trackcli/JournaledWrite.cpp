#include "JournaledWrite.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "JournalPlaces.h"
#include "MarkerScan.h"
#include "common/ReadAhead.h"
#include "common/SystemError.h"
#include "common/SystemErrorText.h"
#include "common/WorkerThread.h"

namespace {

// The command's own reads through Buffer(): the track list's search, the
// backup's copy, a slot file's marker check.
constexpr std::size_t kBufferSize = std::size_t{2} << 20;
// The container's passes read half a MiB a piece (the journal's, a quarter
// of the original bytes beside a quarter of the new); a slot file's, a
// quarter, so that even a small one spreads over several threads. All hold
// whole chunks, cut where the container's offsets are multiples of them.
constexpr std::size_t kContainerPieceSize = std::size_t{512} << 10;
constexpr std::size_t kSourcePieceSize = std::size_t{256} << 10;
// Sources opened at once for the journal's pass: their pieces keep every
// thread busy where one small file would leave most waiting.
constexpr std::size_t kSourcesAtOnce = 16;
static_assert(kContainerPieceSize % kJournalChunkSize == 0);
static_assert(kSourcePieceSize % kJournalChunkSize == 0);
constexpr std::size_t kChunksPerPiece = kSourcePieceSize / kJournalChunkSize;
// The track list's search over the new bytes the journal reads.
constexpr std::size_t kMarkerWindowSize = std::size_t{64} << 10;
constexpr std::size_t kMarkerSize = 4;

// The checksums of the chunks of a piece of a source, whose place is where
// its bytes go in the container.
void ChunkChecksums(const ReadPiece& piece, std::span<const std::byte> bytes,
                    std::vector<std::uint64_t>& sums) {
  AppendNewChunkChecksums(piece.place, bytes, sums);
}

// The blocks of a plan's ranges reserved, on a thread of its own when asked
// and one can be had, or else at once; its first failure once done. The
// thread allocates nothing: its first allocation would cost it a heap of its
// own, tens of MiB of address space.
class Reservation {
 public:
  Reservation(FileSystem& fileSystem, NativeHandle container, const WritePlan& plan, bool aside)
      : fileSystem_(fileSystem), container_(container), plan_(plan) {
    aside_ = aside && thread_.Start([this] { Reserve(); });
    if (!aside_) {
      Reserve();
    }
  }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

  bool Aside() const { return aside_; }
  SystemCallResult Result() {
    thread_.Join();
    return result_;
  }

 private:
  void Reserve() {
    for (const PlanPiece& piece : plan_) {
      if (const SystemCallResult allocated =
              fileSystem_.Allocate(container_, piece.range.offset, piece.range.length);
          allocated.Failed()) {
        result_ = allocated;
        return;
      }
    }
  }

  FileSystem& fileSystem_;
  NativeHandle container_;
  const WritePlan& plan_;
  SystemCallResult result_ = SystemCallResult::Success();
  bool aside_ = false;
  // Last: joined before what it uses goes.
  WorkerThread thread_;
};

}  // namespace

std::optional<FileIdentity> SourceIdentity(FileSystem& fileSystem, NativeHandle file) {
  FileIdentity identity;
  if (fileSystem.QueryIdentity(file, identity).Failed()) {
    return std::nullopt;
  }
  identity.path.clear();  // a plan of many pieces holds no path twice
  return identity;
}

JournaledWrite::JournaledWrite(FileSystem& fileSystem, JournaledWriteReport& report,
                               const ChosenSlotTable& table, bool dryRun)
    : fileSystem_(fileSystem),
      report_(report),
      table_(table),
      dryRun_(dryRun),
      container_(fileSystem),
      journalPath_(::JournalPath(report.Container())),
      buffer_(kBufferSize),
      pool_(fileSystem, fileSystem.ReadThreads(), kContainerPieceSize) {}

bool JournaledWrite::Open() {
  const std::wstring& path = report_.Container();
  const SystemCallResult opened = container_.Open(
      path, dryRun_ ? AccessProfile::CheckBeforePatch : AccessProfile::PatchInPlace);
  if (opened.Failed()) {
    const SystemCallFailure failure{kFileOpenError, path, opened.ErrorCode()};
    if (IsInUse(opened.ErrorCode())) {
      report_.InUse({failure});
    } else {
      report_.Fail(failure);
    }
    return false;
  }
  // Known by what was opened, not by the name given.
  JournalPlaces places;
  if (const auto failure = LocateJournals(fileSystem_, container_.Handle(), path, places)) {
    report_.Fail(*failure);
    return false;
  }
  journalPath_ = places.journalPath;
  places_ = places;
  if (const FoundJournals found = FindJournals(fileSystem_, places); found.first) {
    journalPath_ = *found.first;
    report_.Journal({journalPath_, JournalRecord::Status::Found, {}, {}});
    return false;
  }
  // A journal beside another name of the file would not be found.
  if (places.names > 1) {
    report_.Fail(RefusedOperand{SeveralNamesRefusal(path, places.names)});
    return false;
  }
  // A container whose journal's name is too long can never be written
  // safely: said before anything is.
  if (const SystemCallResult fits = fileSystem_.CheckNameFits(journalPath_); fits.Failed()) {
    report_.Journal({journalPath_,
                     JournalRecord::Status::CannotBeMade,
                     SystemCallFailure{kFileCreateError, journalPath_, fits.ErrorCode()},
                     {}});
    return false;
  }
  if (table_.failure) {
    report_.Fail(*table_.failure);
    return false;
  }
  if (table_.error) {
    report_.Refuse(SlotListRefusal{table_.error->message});
    return false;
  }
  // Compared at full width, so that a file 4 GiB larger is no match.
  if (const std::uint64_t expected = table_.Table().ContainerSize();
      container_.Size() != expected) {
    report_.Refuse(ContainerSizeRefused{path, expected, container_.Size()});
    return false;
  }
  return table_.builtIn || CheckSlotList();
}

// A track list's table against what the container holds, searched as the
// exporter searches it.
bool JournaledWrite::CheckSlotList() {
  MarkerScan scan(Buffer());
  BoundaryList markers;
  for (std::uint64_t done = 0; done < container_.Size();) {
    const auto piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(container_.Size() - done, scan.Room()));
    if (const SystemCallResult read =
            fileSystem_.ReadAt(container_.Handle(), done, scan.Next(), piece);
        read.Failed()) {
      report_.Fail(SystemCallFailure{kFileReadError, report_.Container(), read.ErrorCode()});
      return false;
    }
    scan.Take(piece, [&](std::uint64_t at) {
      markers.push_back(static_cast<std::uint32_t>(at));
      return true;
    });
    done += piece;
  }
  markers.push_back(static_cast<std::uint32_t>(container_.Size()));
  if (const auto refusal =
          CheckSlotListAgainstMarkers(table_.offsets, markers, container_.Size(), table_.name)) {
    report_.Refuse(SlotListRefusal{refusal->message});
    return false;
  }
  return true;
}

bool JournaledWrite::JournalCanBeMade() {
  if (const auto failure = CheckJournalCanBeMade(fileSystem_, journalPath_)) {
    report_.Journal({journalPath_, JournalRecord::Status::CannotBeMade, failure, {}});
    return false;
  }
  return true;
}

WriteEnd JournaledWrite::Write(const WritePlan& plan) {
  if (plan.empty()) {
    return WriteEnd::Ran;  // no journal, no flush, the modification time kept
  }
  const std::wstring& path = report_.Container();
  // Blocks reserved for a container another program cut would grow it back.
  if (const auto cut = SizeKept()) {
    report_.Fail(*cut);
    return WriteEnd::StoppedUnchanged;
  }
  // reserved: a write that would find no block fails here, before anything
  // changed. Only the ranges are written, so only theirs are reserved; with
  // threads for the reads, on one of its own while the journal is written,
  // the container changing only once both are done.
  Reservation reservation(fileSystem_, container_.Handle(), plan, pool_.Threaded());
  if (!reservation.Aside()) {
    if (const SystemCallResult reserved = reservation.Result(); reserved.Failed()) {
      report_.Fail(SystemCallFailure{kFileAllocateError, path, reserved.ErrorCode()});
      return WriteEnd::StoppedUnchanged;
    }
  }
  // journaled: the original bytes, and checksums of what each chunk will
  // hold, on the disk before the first of them changes.
  std::vector<JournaledRange> journaled;
  for (const PlanPiece& piece : plan) {
    journaled.push_back({piece.range, {}});
  }
  // The sources are let go before the copy opens them again (a restore's
  // backup is locked).
  const JournalWriteResult written = [&] {
    PlanSources sources(*this, plan);
    return WriteJournal(fileSystem_, journalPath_, path, container_.Handle(), container_.Size(),
                        journaled, pool_, sources);
  }();
  if (const SystemCallResult reserved = reservation.Result(); reserved.Failed()) {
    // As if the reservation had come first: no journal, nothing changed.
    const std::optional<SystemCallFailure> removal =
        written.Succeeded() ? RemoveJournal(fileSystem_, journalPath_) : written.removalFailure;
    report_.Fail(SystemCallFailure{kFileAllocateError, path, reserved.ErrorCode()});
    if (removal) {
      report_.Journal({journalPath_, JournalRecord::Status::Failed, removal, {}});
    }
    return WriteEnd::StoppedUnchanged;
  }
  if (written.replacedRange) {
    // Nothing written: the container stays as it was.
    SlotEntry& entry = report_.Entry(plan[*written.replacedRange].slot);
    entry.outcome = SlotState::Changed;
    report_.Slot(entry);
  }
  if (written.failure || written.removalFailure) {
    report_.Journal({journalPath_, JournalRecord::Status::Failed,
                     written.failure ? written.failure : written.removalFailure,
                     written.failure ? written.removalFailure : std::nullopt});
  }
  if (!written.Succeeded()) {
    return WriteEnd::StoppedUnchanged;
  }
  // copying: the journal stays for recover at the first failure.
  if (!CopyAll(plan, journaled)) {
    return WriteEnd::LeftForRecover;
  }
  if (const auto cut = SizeKept()) {
    report_.Fail(*cut);
    return WriteEnd::LeftForRecover;
  }
  // flushed, once: every copy durable at the same time.
  if (const SystemCallResult synced = fileSystem_.FlushFile(container_.Handle()); synced.Failed()) {
    report_.Fail(SystemCallFailure{kFlushFileBuffersError, path, synced.ErrorCode()});
    return WriteEnd::LeftForRecover;
  }
  report_.Flushed();
  // Another file renamed over the name meanwhile (a copy of it, torn or
  // not) may need the journal; the file written may have no name left.
  if (const auto moved = NameLeadsElsewhere(fileSystem_, container_.Handle(), places_, path)) {
    report_.Fail(RefusedOperand{NameLeadsElsewhereText(*moved, report_.Command()) + L". " +
                                journalPath_ + L" is kept, as the file there now may need it"});
    return WriteEnd::NameLeadsElsewhere;
  }
  // done: only now is the original no longer needed.
  if (const auto failed = RemoveJournal(fileSystem_, journalPath_)) {
    report_.Journal({journalPath_, JournalRecord::Status::Failed, failed, {}});
    return WriteEnd::JournalLeftOver;
  }
  return WriteEnd::Ran;
}

// A positioned write past the end of a container another program cut
// would grow it again, holes where its bytes were: its size is asked first.
std::optional<SystemCallFailure> JournaledWrite::SizeKept() {
  std::uint64_t size = 0;
  if (const SystemCallResult sized = fileSystem_.QuerySize(container_.Handle(), size);
      sized.Failed()) {
    return SystemCallFailure{kFileWriteError, report_.Container(), sized.ErrorCode()};
  }
  if (size != container_.Size()) {
    return SystemCallFailure{kFileWriteError, report_.Container(), kChangedByAnotherProgramCode};
  }
  return std::nullopt;
}

std::optional<SystemCallFailure> JournaledWrite::OpenSource(const PieceSource& source,
                                                            OpenedFile& file, bool& replaced) {
  replaced = false;
  if (const SystemCallResult opened = file.Open(source.path, AccessProfile::ReadStreamFile);
      opened.Failed()) {
    return SystemCallFailure{kFileOpenError, source.path, opened.ErrorCode()};
  }
  const std::optional<FileIdentity> now = SourceIdentity(fileSystem_, file.Handle());
  // One that shrank fails its reads, and says so.
  replaced = (source.identity && now && !now->SameFile(*source.identity)) ||
             (source.size && file.Size() > *source.size);
  return std::nullopt;
}

NewBytesBatch JournaledWrite::PlanSources::Open(std::size_t first) {
  // Opened in order until one cannot be: the reads of those before it come
  // first, as they would one file at a time.
  files_.clear();
  handles_.clear();
  first_ = first;
  NewBytesBatch batch;
  for (std::size_t k = first; k < plan_.size() && files_.size() < kSourcesAtOnce; ++k) {
    const PlanPiece& piece = plan_[k];
    // A file is opened once for the pieces that follow each other in it (a
    // restore's backup): its lock would refuse a second open.
    if (k == first || piece.source.path != plan_[k - 1].source.path) {
      if ((batch.failure = write_.OpenSource(piece.source, files_.emplace_back(write_.fileSystem_),
                                             batch.replaced)) ||
          batch.replaced) {
        // Perhaps another name of a file opened before it, whose lock is
        // ours: it is opened again first of the next batch, alone.
        if (batch.failure && k > first && IsInUse(batch.failure->code)) {
          batch.failure.reset();
        }
        break;
      }
    }
    batch.bytes.push_back({files_.back().Handle(), piece.source.offset,
                           static_cast<std::size_t>(piece.range.length)});
    handles_.push_back(files_.back().Handle());
  }
  return batch;
}

// The bytes the journal takes checksums of are the ones the copy writes:
// the track list is checked again in them, as they are read.
NewBytesCheck JournaledWrite::PlanSources::Check(std::size_t range, std::uint64_t at,
                                                 std::span<const std::byte> bytes) {
  if (!plan_[range].source.trackListFollowing) {
    return {};
  }
  if (at == 0) {
    window_.resize(kMarkerWindowSize);
    scan_.emplace(std::span<std::byte>(window_));
    atStart_ = false;
    markerInside_ = false;
  }
  for (std::size_t done = 0; done < bytes.size() && !markerInside_;) {
    const std::size_t piece = std::min(bytes.size() - done, scan_->Room());
    std::memcpy(scan_->Next(), bytes.data() + done, piece);
    TakeMarkers(piece);
    if (at == 0 && done == 0 && !atStart_) {
      return {{}, true};
    }
    done += piece;
  }
  return {{}, markerInside_};
}

// The file's size taken again once it is read (another size now came
// while it was read), and the marker the slot's old bytes after it could
// make with its last ones.
NewBytesCheck JournaledWrite::PlanSources::Finish(std::size_t range) {
  const PlanPiece& piece = plan_[range];
  if (piece.source.size) {
    std::uint64_t size = 0;
    if (const SystemCallResult sized = write_.fileSystem_.QuerySize(handles_[range - first_], size);
        sized.Failed()) {
      return {SystemCallFailure{kFileReadError, piece.source.path, sized.ErrorCode()}, false};
    }
    if (size != *piece.source.size) {
      return {{}, true};
    }
  }
  if (!piece.source.trackListFollowing) {
    return {};
  }
  const auto tail = static_cast<std::size_t>(
      std::min<std::uint64_t>(*piece.source.trackListFollowing, kMarkerSize - 1));
  if (tail > 0) {
    if (const SystemCallResult read = write_.fileSystem_.ReadAt(
            write_.Container(), piece.range.offset + piece.range.length, scan_->Next(), tail);
        read.Failed()) {
      return {SystemCallFailure{kFileReadError, write_.report_.Container(), read.ErrorCode()},
              false};
    }
    TakeMarkers(tail);
  }
  return {{}, markerInside_ || !atStart_};
}

void JournaledWrite::PlanSources::TakeMarkers(std::size_t length) {
  scan_->Take(length, [&](std::uint64_t offset) {
    atStart_ = atStart_ || offset == 0;
    markerInside_ = offset != 0;
    return !markerInside_;
  });
}

SystemCallFailure JournaledWrite::PlanSources::ReadFailure(std::size_t range,
                                                           const SystemCallResult& read) {
  return SystemCallFailure{kFileReadError, plan_[range].source.path, read.ErrorCode()};
}

// The sources are opened a few at a time, as for the journal, and read ahead
// across them: the next file's first pieces are read while the last pieces
// of the one before are written. Each is still written in plan order, and
// the first one that cannot be opened or changed stops the copy there.
bool JournaledWrite::CopyAll(const WritePlan& plan, const std::vector<JournaledRange>& journaled) {
  PlanSources sources(*this, plan);
  for (std::size_t first = 0; first < plan.size();) {
    const NewBytesBatch batch = sources.Open(first);
    std::vector<ReadPiece> pieces;
    for (std::size_t k = 0; k < batch.bytes.size(); ++k) {
      AppendPieces(pieces, plan[first + k].range.offset, batch.bytes[k], kSourcePieceSize);
    }
    ReadAhead reads(pool_, std::move(pieces), ChunkChecksums, ReadAhead::Extent::Whole,
                    kChunksPerPiece);
    const std::size_t end = first + batch.bytes.size();
    for (std::size_t k = first; k < end; ++k) {
      if (!Copy(plan[k], journaled[k], reads)) {
        return false;
      }
    }
    if (batch.failure || batch.replaced) {
      SlotEntry& entry = report_.Entry(plan[end].slot);
      entry.outcome = batch.replaced ? SlotState::Changed : SlotState::WriteFailed;
      entry.failure = batch.failure;
      report_.Slot(entry);
      return false;
    }
    first = end;
  }
  return true;
}

// Each run of chunks is read into the buffer, each chunk checked against the
// journal's checksum, and only the chunks before the first that differs are
// written: the container only ever receives bytes the journal knows.
bool JournaledWrite::Copy(const PlanPiece& piece, const JournaledRange& journaled,
                          ReadAhead& reads) {
  SlotEntry& entry = report_.Entry(piece.slot);
  const auto stop = [&](SlotState outcome, std::optional<SystemCallFailure> failure = {}) {
    entry.outcome = outcome;
    entry.failure = std::move(failure);
    report_.Slot(entry);
    return false;
  };
  // The file can shrink, or change, after the journal read it: each chunk
  // is written only while every one before it matched.
  std::size_t chunk = 0;
  for (std::uint64_t done = 0; done < piece.range.length;) {
    const ReadOutcome* read = reads.Next();
    if (read->Failed()) {
      return stop(SlotState::WriteFailed,
                  SystemCallFailure{kFileReadError, piece.source.path, read->read.ErrorCode()});
    }
    std::size_t matching = 0;
    std::size_t checked = 0;
    bool intact = true;
    ForEachJournalChunk({read->piece->place, read->bytes.size()},
                        [&](std::uint64_t, std::uint64_t length) {
                          intact = intact && chunk < journaled.newChunks.size() &&
                                   read->results[matching] == journaled.newChunks[chunk];
                          if (intact) {
                            ++matching;
                            ++chunk;
                            checked += static_cast<std::size_t>(length);
                          }
                        });
    if (checked > 0) {
      if (const auto cut = SizeKept()) {
        return stop(SlotState::WriteFailed, cut);
      }
      if (const SystemCallResult put = fileSystem_.WriteAt(container_.Handle(), read->piece->place,
                                                           read->bytes.data(), checked);
          put.Failed()) {
        return stop(SlotState::WriteFailed,
                    SystemCallFailure{kFileWriteError, report_.Container(), put.ErrorCode()});
      }
    }
    if (!intact) {
      return stop(SlotState::Changed);
    }
    done += read->piece->first.length;
  }
  entry.outcome = SlotState::Written;
  report_.Slot(entry);
  return true;
}
