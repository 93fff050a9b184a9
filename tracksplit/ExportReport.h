#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/SystemCallFailure.h"

// What the window says of a container too large to list; the command-line
// tool quotes it.
inline constexpr wchar_t kContainerTooLargeText[] = L"文件过大(4GB或以上),无法导出!";

// Offsets are 32-bit: a container of 4 GiB or more cannot be listed.
struct ContainerTooLarge {
  std::wstring path;
  std::uint64_t size = 0;
};

struct TrackListWritten {
  std::wstring path;
  std::uint32_t tracks = 0;
};

// A track file written whole: N, its range in the container, its path.
struct TrackRecord {
  std::uint32_t track;
  std::uint32_t start;
  std::uint32_t end;
  std::wstring path;
};

// A track file whose write failed was removed, so no short copy passes for
// the track; removed is false when even that failed.
struct TrackNotWritten {
  std::uint32_t track = 0;
  std::wstring path;
  bool removed = false;
};

using ExportEvent = std::variant<SystemCallFailure, ContainerTooLarge, TrackListWritten,
                                 TrackRecord, TrackNotWritten>;

// Told each event as it happens, right after the record holds it: the window
// shows some of them as message boxes, the command-line tool prints them.
using ExportListener = std::function<void(const ExportEvent&)>;

// What the export did.
struct ExportRecord {
  // The container's bytes were in hand: mapped, or read through to its end.
  bool containerRead = false;
  std::optional<ContainerTooLarge> refusal;
  std::uint32_t tracksFound = 0;
  std::optional<TrackListWritten> list;
  std::vector<TrackRecord> tracks;  // in track order, each written whole
  // The track the export stopped at, when its write failed.
  std::optional<TrackNotWritten> notWritten;
  std::vector<SystemCallFailure> failures;

  std::uint64_t BytesWritten() const {
    std::uint64_t bytes = 0;
    for (const TrackRecord& track : tracks) {
      bytes += track.end - track.start;
    }
    return bytes;
  }

  bool Complete() const {
    return containerRead && tracksFound > 0 && list && tracks.size() == tracksFound;
  }
};
