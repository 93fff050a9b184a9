#include "BufferedExport.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "ExportSteps.h"
#include "StreamScanner.h"
#include "common/MappedContainer.h"
#include "common/ReadAhead.h"
#include "common/SystemError.h"

namespace {

// A marker cut by the start of one piece is completed in it: each piece is
// read with the three bytes before it.
constexpr std::size_t kCarriedBytes = sizeof StreamMarker - 1;

// Every marker of the container and its size, as FindStreamOffsets gives
// them for the whole file, searched a piece at a time on the pool's threads.
// A marker lies whole in exactly one piece read: in the one whose own bytes
// hold its last byte.
SystemCallResult FindMarkers(ReadPool& pool, NativeHandle file, std::uint32_t size,
                             std::size_t pieceSize, BoundaryList& boundaries) {
  std::vector<ReadPiece> pieces;
  for (std::uint64_t at = 0; at < size; at += pieceSize) {
    const std::uint64_t from = at < kCarriedBytes ? 0 : at - kCarriedBytes;
    const std::uint64_t end = std::min<std::uint64_t>(size, at + pieceSize);
    pieces.push_back({from, {file, from, static_cast<std::size_t>(end - from)}, std::nullopt});
  }
  ReadAhead reads(pool, std::move(pieces),
                  [](const ReadPiece& piece, std::span<const std::byte> bytes,
                     std::vector<std::uint64_t>& found) {
                    const BoundaryList markers =
                        FindStreamOffsets(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
                    for (std::size_t k = 0; k + 1 < markers.size(); ++k) {
                      found.push_back(piece.place + markers[k]);
                    }
                  });
  while (const ReadOutcome* piece = reads.Next()) {
    if (piece->Failed()) {
      return piece->read;
    }
    for (const std::uint64_t marker : piece->results) {
      boundaries.push_back(static_cast<std::uint32_t>(marker));
    }
  }
  boundaries.push_back(size);
  return SystemCallResult::Success();
}

// Asked of the system at a time: short enough that a stop asked for waits
// little, long enough that the calls cost nothing beside the bytes.
constexpr std::size_t kInSystemChunk = std::size_t{8} << 20;

// The pieces of every track from the byte at `from` on, in order: each
// track's own, so that a track's copy takes whole pieces.
std::vector<ReadPiece> TrackPieces(NativeHandle file, const BoundaryList& boundaries,
                                   std::uint32_t from, std::size_t pieceSize) {
  std::vector<ReadPiece> pieces;
  for (std::size_t k = 1; k < boundaries.size(); ++k) {
    const std::uint32_t start = std::max(boundaries[k - 1], from);
    if (start < boundaries[k]) {
      AppendPieces(pieces, start, {file, start, boundaries[k] - start}, pieceSize);
    }
  }
  return pieces;
}

}  // namespace

ExportRecord RunBufferedExport(FileSystem& fileSystem, const ExportListener& listener,
                               const std::wstring& containerPath,
                               const std::function<std::wstring()>& readFolderPrefix,
                               std::size_t pieceSize, const std::function<bool()>& stopRequested) {
  pieceSize = std::max<std::size_t>(pieceSize, 1);
  ExportRecord record;
  ExportRecorder report{record, listener};
  // Held open for its lock and its reads, never mapped.
  MappedContainer container(fileSystem, AccessProfile::ReadForExport);
  if (const SystemCallResult opened = container.Open(containerPath); opened.Failed()) {
    report.SystemCallFailed({kFileOpenError, containerPath, opened.ErrorCode()});
    return record;
  }
  const std::uint64_t size = container.Size();
  if (size > std::numeric_limits<std::uint32_t>::max()) {
    container.Release();
    report.ContainerTooLarge(containerPath, size);
    return record;
  }
  const std::wstring prefix = readFolderPrefix();
  ReadPool pool(fileSystem, fileSystem.ReadThreads(), pieceSize + kCarriedBytes);
  const NativeHandle file = container.File();
  const auto readFailed = [&](const SystemCallResult& read) {
    return SystemCallFailure{kFileReadError, containerPath, read.ErrorCode()};
  };
  BoundaryList boundaries;
  if (const SystemCallResult read =
          FindMarkers(pool, file, static_cast<std::uint32_t>(size), pieceSize, boundaries);
      read.Failed()) {
    report.SystemCallFailed(readFailed(read));
    return record;
  }
  record.containerRead = true;
  const auto stopped = [&] { return stopRequested && stopRequested(); };
  if (stopped()) {
    record.tracksFound = static_cast<std::uint32_t>(boundaries.size() - 1);
    return record;
  }
  // Copied inside the system, track after track, as far as the files allow;
  // from the first byte they do not, read ahead of the writes.
  bool inSystem = true;
  std::optional<ReadAhead> reads;
  WriteTracks(
      fileSystem, report, boundaries, prefix,
      [&](OutputFile& track, std::uint32_t start,
          std::uint32_t end) -> std::optional<SystemCallFailure> {
        std::uint32_t at = start;
        while (inSystem && at < end) {
          if (stopped()) {
            return SystemCallFailure{kExportStopped, L"", 0};
          }
          const std::size_t chunk = std::min<std::size_t>(end - at, kInSystemChunk);
          const std::size_t copied = track.CopyInSystem(file, at, chunk);
          at += static_cast<std::uint32_t>(copied);
          inSystem = copied == chunk;
        }
        if (at < end && !reads) {
          reads.emplace(pool, TrackPieces(file, boundaries, at, pieceSize));
        }
        while (at < end) {
          if (stopped()) {
            return SystemCallFailure{kExportStopped, L"", 0};
          }
          const ReadOutcome* piece = reads->Next();
          if (piece->Failed()) {
            return readFailed(piece->read);
          }
          if (OutputFile::Result failed = track.Write(piece->bytes.data(), piece->bytes.size())) {
            return failed;
          }
          at += static_cast<std::uint32_t>(piece->bytes.size());
        }
        return std::nullopt;
      });
  return record;
}
