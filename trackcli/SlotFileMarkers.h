#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/FileSystem.h"
#include "common/SystemCallResult.h"

// Whether writing a stream file over the start of a slot keeps the track
// list the container was checked against: the exporter starts a track at
// every "KOVS" it finds, so the file must begin with one and hold none after
// it, nor make one with the slot's old bytes that follow it.
struct SlotFileMarkers {
  enum class Finding { Fine, NoMarkerAtStart, MarkerInside };
  Finding finding = Finding::Fine;
  std::uint64_t offset = 0;  // in the file, of the marker found inside
  // A failed read of the file, or of the container when containerFailed.
  SystemCallResult fault = SystemCallResult::Success();
  bool containerFailed = false;
};

// file holds fileSize bytes; after them in the container come `following`
// bytes of the slot (up to three are read). Searched with the exporter's own
// scanner.
SlotFileMarkers CheckSlotFileMarkers(const std::byte* file, std::uint64_t fileSize,
                                     const std::byte* following, std::uint64_t followingSize);

// The same of an open file, read piece by piece through window, and of the
// container's bytes at followingOffset.
SlotFileMarkers CheckSlotFileMarkers(FileSystem& fileSystem, NativeHandle file,
                                     std::uint64_t fileSize, NativeHandle container,
                                     std::uint64_t followingOffset, std::uint64_t followingSize,
                                     std::span<std::byte> window);
