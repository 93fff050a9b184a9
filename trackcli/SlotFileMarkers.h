#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/SystemCallResult.h"

// Whether writing a stream file over the start of a slot keeps the track
// list the container was checked against: the exporter starts a track at
// every "KOVS" it finds, so the file must begin with one and hold none after
// it, nor make one with the slot's old bytes that follow it.
struct SlotFileMarkers {
  enum class Finding { Fine, NoMarkerAtStart, MarkerInside };
  Finding finding = Finding::Fine;
  std::uint64_t offset = 0;  // in the file, of the marker found inside
  // A fault reading the file or the container (one of them shrank).
  SystemCallResult fault = SystemCallResult::Success();
};

// file holds fileSize bytes; after them in the container come `following`
// bytes of the slot (up to three are read). Read guarded, searched with the
// exporter's own scanner.
SlotFileMarkers CheckSlotFileMarkers(const std::byte* file, std::uint64_t fileSize,
                                     const std::byte* following, std::uint64_t followingSize);
