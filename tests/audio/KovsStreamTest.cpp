/*
 * Exercises the KOVS stream helpers on bytes held in memory, with no file involved. The Header
 * helper serialises a known header which the tests then parse or check, so writing and reading are
 * tested against each other. The mask and marker tests work on plain byte buffers instead.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "audio/KovsStream.h"

namespace {

// The marker is written over the first four bytes after serialising, so a wrong one such as "OggS"
// can be paired with valid fields. It needs at least four characters.
std::array<std::byte, kKovsHeaderSize> Header(const char* marker, std::uint32_t oggSize) {
  KovsHeader header;
  header.oggSize = oggSize;
  header.loopStart = 551250;
  for (std::size_t i = 0; i < header.unknown.size(); ++i) {
    header.unknown[i] = static_cast<std::byte>(0xA0 + i);
  }
  auto bytes = KovsHeaderBytes(header);
  for (int i = 0; i < 4; ++i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::byte>(marker[i]);
  }
  return bytes;
}

TEST(KovsStream, HeaderFieldsComeBackAsWritten) {
  const auto bytes = Header("KOVS", 1000);
  EXPECT_EQ(bytes[4], std::byte{0xE8});  // little-endian 1000
  EXPECT_EQ(bytes[5], std::byte{0x03});
  EXPECT_FALSE(CheckKovsHeader(bytes, kKovsHeaderSize + 1000));
  const KovsHeader header = ParseKovsHeader(bytes);
  EXPECT_EQ(header.oggSize, 1000u);
  EXPECT_EQ(header.loopStart, 551250);
  EXPECT_EQ(header.unknown[0], std::byte{0xA0});
  EXPECT_EQ(header.unknown[19], std::byte{0xB3});
}

TEST(KovsStream, RefusesWhatIsNoStream) {
  struct Case {
    const char* marker;
    std::uint32_t oggSize;
    std::uint64_t fileSize;
    const wchar_t* says;
  } const cases[] = {
      {"OggS", 100, 200, L"does not begin with \"KOVS\""},
      {"KOVS", 0, 200, L"its size field is 0"},
      {"KOVS", 169, 200, L"only 168 do"},
  };
  for (const Case& c : cases) {
    const auto problem = CheckKovsHeader(Header(c.marker, c.oggSize), c.fileSize);
    ASSERT_TRUE(problem) << c.marker;
    EXPECT_NE(problem->find(c.says), std::wstring::npos) << c.marker;
  }
  // The header takes 32 bytes, so a 200-byte file leaves 168 for the data: 169 is refused above
  // and 168 just fits.
  EXPECT_FALSE(CheckKovsHeader(Header("KOVS", 168), 200));
}

TEST(KovsStream, MaskTouchesOnlyTheFirst256BytesWhateverThePieces) {
  std::vector<std::byte> plain(600);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    plain[i] = static_cast<std::byte>(i * 7 + 3);
  }
  std::vector<std::byte> whole = plain;
  ApplyKovsMask(whole, 0);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    EXPECT_EQ(whole[i], i < 0x100 ? plain[i] ^ static_cast<std::byte>(i) : plain[i]) << i;
  }
  // The same bytes masked in uneven pieces.
  std::vector<std::byte> pieces = plain;
  for (std::size_t at = 0; at < pieces.size(); at += 97) {
    const std::size_t size = std::min<std::size_t>(97, pieces.size() - at);
    // The third piece covers bytes 194 to 290 and crosses the mask's end at 256, which comes out
    // right only if each call is given its offset in the stream.
    ApplyKovsMask(std::span(pieces.data() + at, size), at);
  }
  EXPECT_EQ(pieces, whole);
  // The mask is an XOR with the byte's position, so a second pass restores the plain bytes.
  ApplyKovsMask(whole, 0);
  EXPECT_EQ(whole, plain);
}

TEST(KovsStream, FindsTheMarkerAfterAPlace) {
  const std::string text = "KOVSxxKOVSyyKOV";
  const std::span bytes(reinterpret_cast<const std::byte*>(text.data()), text.size());
  EXPECT_EQ(FindKovsMarker(bytes, 0), 0u);
  EXPECT_EQ(FindKovsMarker(bytes, 1), 6u);
  // From 7 on only the cut-off "KOV" at 12 is left, which must not match.
  EXPECT_FALSE(FindKovsMarker(bytes, 7));
}

}  // namespace
