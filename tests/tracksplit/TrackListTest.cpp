/*
 * Pins the text of one track list line: a decimal track number, then start, end and length, where
 * the length is end minus start, as in 0x2A - 0x10 = 0x1A.
 */
#include <gtest/gtest.h>

#include "tracksplit/TrackList.h"

namespace {

TEST(FormatTrackListLine, EightUpperCaseHexDigitsAndCrLf) {
  // Includes an empty range and the largest 32-bit end.
  const struct {
    std::uint32_t track, start, end;
    std::wstring line;
  } cases[] = {
      {2, 0x10, 0x2A, L"2 00000010~0000002A 0000001A\r\n"},
      {1, 304, 0x17BE7F, L"1 00000130~0017BE7F 0017BD4F\r\n"},
      {70, 0x09639668, 0x09A34F30, L"70 09639668~09A34F30 003FB8C8\r\n"},
      {123, 0, 0xFFFFFFFF, L"123 00000000~FFFFFFFF FFFFFFFF\r\n"},
      {9, 0xABCDEF01, 0xABCDEF01, L"9 ABCDEF01~ABCDEF01 00000000\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatTrackListLine(c.track, c.start, c.end), c.line);
  }
}

}  // namespace
