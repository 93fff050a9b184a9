#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// A track as the game keeps it: a 0x20-byte header, then an Ogg Vorbis
// stream whose first 0x100 bytes are each XORed with their own offset.
//   0x00  "KOVS"
//   0x04  uint32 LE: the Ogg bytes after the header
//   0x08  int32 LE: the loop start in samples of the stream's rate (0: none)
//   0x0C  20 bytes of unknown meaning, carried over from the track replaced
inline constexpr std::size_t kKovsHeaderSize = 0x20;
inline constexpr std::size_t kKovsMaskedBytes = 0x100;
inline constexpr std::size_t kKovsUnknownBytes = kKovsHeaderSize - 0x0C;

struct KovsHeader {
  std::uint32_t oggSize = 0;
  std::int32_t loopStart = 0;
  std::array<std::byte, kKovsUnknownBytes> unknown{};
};

// What is wrong with a header, or nothing: a KOVS header whose size field
// fits the bytes there are (fileSize counts the header too).
std::optional<std::wstring> CheckKovsHeader(std::span<const std::byte, kKovsHeaderSize> bytes,
                                            std::uint64_t fileSize);

// Only for bytes CheckKovsHeader accepted.
KovsHeader ParseKovsHeader(std::span<const std::byte, kKovsHeaderSize> bytes);

std::array<std::byte, kKovsHeaderSize> KovsHeaderBytes(const KovsHeader& header);

// Masks or unmasks (the XOR is its own inverse) a piece of the Ogg data that
// begins at oggOffset, in place.
void ApplyKovsMask(std::span<std::byte> piece, std::uint64_t oggOffset);

// Where "KOVS" occurs in bytes at or after from, or nothing.
std::optional<std::size_t> FindKovsMarker(std::span<const std::byte> bytes, std::size_t from);
