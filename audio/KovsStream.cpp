/*
 * Checks, reads and writes the fixed header in front of a track's Ogg data, and applies the XOR
 * mask to that data's beginning. Parsing does no checks of its own, so CheckKovsHeader has to come
 * first. Numbers are put together byte by byte, which makes the result independent of the
 * machine's byte order.
 */
#include "KovsStream.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::array<std::byte, 4> kMarker{std::byte{'K'}, std::byte{'O'}, std::byte{'V'},
                                           std::byte{'S'}};

std::uint32_t Le32(const std::byte* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void PutLe32(std::byte* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<std::byte>(value >> (8 * i));
  }
}

}  // namespace

std::optional<std::wstring> CheckKovsHeader(std::span<const std::byte, kKovsHeaderSize> bytes,
                                            std::uint64_t fileSize) {
  if (!std::equal(kMarker.begin(), kMarker.end(), bytes.begin())) {
    return L"does not begin with \"KOVS\": it is no KOVS stream";
  }
  // Held in 64 bits so that adding the header size cannot wrap.
  const std::uint64_t oggSize = Le32(bytes.data() + 4);
  if (oggSize == 0) {
    return L"its size field is 0: it holds no Ogg data";
  }
  // A size field of 1000 needs a file of at least 1032 bytes; bytes beyond that are accepted. The
  // subtraction in the message is unsigned and relies on fileSize counting the full header.
  if (kKovsHeaderSize + oggSize > fileSize) {
    return L"its size field says " + std::to_wstring(oggSize) +
           L" Ogg bytes follow the header, "
           L"but only " +
           std::to_wstring(fileSize - kKovsHeaderSize) + L" do";
  }
  return std::nullopt;
}

KovsHeader ParseKovsHeader(std::span<const std::byte, kKovsHeaderSize> bytes) {
  KovsHeader header;
  header.oggSize = Le32(bytes.data() + 4);
  header.loopStart = static_cast<std::int32_t>(Le32(bytes.data() + 8));
  std::copy_n(bytes.begin() + 0x0C, kKovsUnknownBytes, header.unknown.begin());
  return header;
}

std::array<std::byte, kKovsHeaderSize> KovsHeaderBytes(const KovsHeader& header) {
  std::array<std::byte, kKovsHeaderSize> bytes{};
  std::copy(kMarker.begin(), kMarker.end(), bytes.begin());
  PutLe32(bytes.data() + 4, header.oggSize);
  PutLe32(bytes.data() + 8, static_cast<std::uint32_t>(header.loopStart));
  std::copy(header.unknown.begin(), header.unknown.end(), bytes.begin() + 0x0C);
  return bytes;
}

void ApplyKovsMask(std::span<std::byte> piece, std::uint64_t oggOffset) {
  // The limit is on the stream's offset, not the piece's: a 32-byte piece at 0xF0 has its first 16
  // bytes changed and the rest left, and one at 0x100 or later is untouched.
  for (std::size_t i = 0; i < piece.size() && oggOffset + i < kKovsMaskedBytes; ++i) {
    piece[i] ^= static_cast<std::byte>(oggOffset + i);
  }
}

std::optional<std::size_t> FindKovsMarker(std::span<const std::byte> bytes, std::size_t from) {
  // Keeps the iterator below from being moved past the end.
  if (from >= bytes.size()) {
    return std::nullopt;
  }
  const auto found = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                                 kMarker.begin(), kMarker.end());
  if (found == bytes.end()) {
    return std::nullopt;
  }
  // Counted from the start of bytes, not from the search's start, so a caller can go on from this
  // value plus one.
  return static_cast<std::size_t>(found - bytes.begin());
}
