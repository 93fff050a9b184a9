#pragma once

#include <cstdint>
#include <string>

#include "common/SystemCallFailure.h"

// A track file written whole: N, its range in the container, its path.
struct TrackRecord {
  std::uint32_t track;
  std::uint32_t start;
  std::uint32_t end;
  std::wstring path;
};

// What the export tells as it happens. The window shows some of it as
// message boxes; the command-line tool writes all of it as lines.
class ExportReport {
 public:
  virtual ~ExportReport() = default;

  virtual void SystemCallFailed(const SystemCallFailure& failure) = 0;
  // Offsets are 32-bit: a container of 4 GiB or more cannot be listed.
  virtual void ContainerTooLarge(const std::wstring& path, std::uint64_t size) = 0;
  virtual void TrackListWritten(const std::wstring& /*path*/, std::uint32_t /*tracks*/) {}
  virtual void TrackWritten(const TrackRecord& /*track*/) {}
  // A track file whose write failed was removed, so no short copy passes
  // for the track; removed is false when even that failed.
  virtual void TrackNotWritten(std::uint32_t /*track*/, const std::wstring& /*path*/,
                               bool /*removed*/) {}
};

// What the export did, for the caller to judge.
struct ExportOutcome {
  bool containerMapped = false;
  std::uint32_t tracksFound = 0;
  bool listWritten = false;
  std::uint32_t tracksWritten = 0;
  std::uint64_t bytesWritten = 0;

  bool Complete() const {
    return containerMapped && tracksFound > 0 && listWritten && tracksWritten == tracksFound;
  }
};
