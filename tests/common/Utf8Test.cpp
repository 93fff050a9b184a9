/*
 * Checks the conversions between UTF-8 bytes and wide text. FromUtf8 takes any input and puts
 * U+FFFD where it is invalid, while DecodeUtf8Exactly refuses such input. DecodeUtf8Escaping keeps
 * each invalid byte as a lone surrogate, which EncodeUtf8Escaped turns back into that byte. Wide
 * text is UTF-16 or UTF-32 depending on the size of wchar_t.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/Utf8.h"

namespace {

constexpr wchar_t kBad = 0xFFFD;

// A character above U+FFFF as the platform's wide text holds it.
std::wstring Wide(char32_t c) {
  if constexpr (sizeof(wchar_t) == 2) {
    // Needs a character of at least 0x10000, or the subtraction wraps round. For 0x1F3B5 it leaves
    // 0xF3B5, whose upper bits 0x3C give 0xD83C and whose low ten bits 0x3B5 give 0xDFB5.
    c -= 0x10000;
    return {static_cast<wchar_t>(0xD800 + (c >> 10)), static_cast<wchar_t>(0xDC00 + (c & 0x3FF))};
  } else {
    return {static_cast<wchar_t>(c)};
  }
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::wstring lenient;  // what FromUtf8 makes of it
};

// A sequence that starts well but is cut short becomes one replacement, however many bytes it had:
// E4 B8 gives one. Where the second byte cannot follow the lead, each byte gets its own: E0 80 80
// gives three. Some literals are split because a following a or b would be read as part of the hex
// escape.
const DecodeCase kInvalid[] = {
    {"overlong NUL C0 80", "\xC0\x80", {kBad, kBad}},
    {"overlong 2-byte C1 BF", "\xC1\xBF", {kBad, kBad}},
    {"overlong 3-byte E0 80 80", "\xE0\x80\x80", {kBad, kBad, kBad}},
    {"overlong 3-byte E0 9F BF", "\xE0\x9F\xBF", {kBad, kBad, kBad}},
    {"overlong 4-byte F0 8F BF BF", "\xF0\x8F\xBF\xBF", {kBad, kBad, kBad, kBad}},
    {"surrogate ED A0 80", "\xED\xA0\x80", {kBad, kBad, kBad}},
    {"surrogate ED BF BF", "\xED\xBF\xBF", {kBad, kBad, kBad}},
    {"above U+10FFFF F4 90 80 80", "\xF4\x90\x80\x80", {kBad, kBad, kBad, kBad}},
    {"lead F5", "\xF5\x80\x80\x80", {kBad, kBad, kBad, kBad}},
    {"lead FF",
     "a\xFF"
     "b",
     {L'a', kBad, L'b'}},
    {"stray continuation",
     "\x80"
     "a",
     {kBad, L'a'}},
    {"truncated 2-byte at the end", "a\xC3", {L'a', kBad}},
    {"truncated 3-byte at the end", "\xE4\xB8", {kBad}},
    {"truncated 4-byte at the end", "\xF0\x9F\x8E", {kBad}},
    {"truncated 3-byte before ASCII", "\xE4\xB8x", {kBad, L'x'}},
    {"Latin-1 name", "caf\xE9.kvs", {L'c', L'a', L'f', kBad, L'.', L'k', L'v', L's'}},
};

TEST(Utf8Decoding, InvalidSequencesBecomeReplacementsAndFailTheStrictDecoder) {
  for (const DecodeCase& c : kInvalid) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FromUtf8(c.bytes), c.lenient);
    std::wstring text = L"untouched";
    EXPECT_FALSE(DecodeUtf8Exactly(c.bytes, text));
    // A refused decode leaves the caller's text as it was.
    EXPECT_EQ(text, L"untouched");
  }
}

// The cases sit on the edges of each encoded length and on both sides of the surrogate range,
// where a wrong bound would show first.
TEST(Utf8Decoding, ValidTextDecodesTheSameBothWaysAndRoundTrips) {
  const struct {
    const char* name;
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {"empty", "", L""},
      {"ASCII with a backslash", "out\\5.kvs", L"out\\5.kvs"},
      {"Chinese", "\xE8\x83\x8C\xE6\x99\xAF\xE9\x9F\xB3\xE4\xB9\x90", L"背景音乐"},
      {"lowest 2-byte", "\xC2\x80", {wchar_t(0x80)}},
      {"lowest 3-byte", "\xE0\xA0\x80", {wchar_t(0x800)}},
      {"just below the surrogates", "\xED\x9F\xBF", {wchar_t(0xD7FF)}},
      {"just above the surrogates", "\xEE\x80\x80", {wchar_t(0xE000)}},
      {"4-byte emoji", "\xF0\x9F\x8E\xB5", Wide(0x1F3B5)},
      {"highest character", "\xF4\x8F\xBF\xBF", Wide(0x10FFFF)},
      {"lowest 4-byte", "\xF0\x90\x80\x80", Wide(0x10000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FromUtf8(c.bytes), c.text);
    std::wstring text;
    ASSERT_TRUE(DecodeUtf8Exactly(c.bytes, text));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(ToUtf8(c.text), c.bytes);
  }
}

TEST(Utf8Escaping, EveryByteStringComesBackExactlyAndValidTextDecodesAsItself) {
  const std::string cases[] = {
      "plain.g1l",
      "\xE4\xB8\xAD\xE6\x96\x87.g1l",  // valid: 中文
      "\xFF\xFE",
      "\x80",
      "a\xC3",                 // cut short at the end
      "\xC3(",                 // a lead byte without its continuation
      "\xE4\xB8",              // two of three
      "\xC0\xAF",              // overlong
      "\xED\xA0\x80",          // a surrogate's own encoding
      "\xF4\x90\x80\x80",      // above U+10FFFF
      "\xE4\xB8\xE4\xB8\xAD",  // a cut sequence, then a whole one
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    const std::wstring text = DecodeUtf8Escaping(bytes);
    std::string back;
    ASSERT_TRUE(EncodeUtf8Escaped(text, back));
    EXPECT_EQ(back, bytes);
    std::wstring strict;
    // The strict decoder decides which cases are valid, so the table needs no flag for it.
    if (DecodeUtf8Exactly(bytes, strict)) {
      EXPECT_EQ(text, strict);
    } else {
      // Shown, an escaped byte is a replacement character, never a byte.
      EXPECT_NE(ToUtf8(text).find("\xEF\xBF\xBD"), std::string::npos);
    }
  }
  // The first E4 B8 lacks its third byte, so both are escaped as 0xDC00 plus the byte, and
  // decoding resumes at the second E4, which starts a whole character.
  EXPECT_EQ(DecodeUtf8Escaping("\xE4\xB8\xE4\xB8\xAD"),
            std::wstring({static_cast<wchar_t>(0xDCE4), static_cast<wchar_t>(0xDCB8),
                          static_cast<wchar_t>(0x4E2D)}));
  // Only U+DC80..U+DCFF stand for bytes.
  std::string untouched = "kept";
  // D800 lies far below the range; DC7F and DD00 are its nearest neighbours on either side.
  for (const wchar_t lone :
       {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDC7F), static_cast<wchar_t>(0xDD00)}) {
    // The leading a can be encoded, so output written before the failure was noticed would show in
    // the check below.
    EXPECT_FALSE(EncodeUtf8Escaped(std::wstring(L"a") + lone, untouched));
  }
  EXPECT_EQ(untouched, "kept");
}

TEST(Utf8Encoding, ALoneSurrogateBecomesTheReplacementCharacter) {
  // The b after 0xD800 is no second half of a pair, and must survive as itself.
  const std::wstring lone = {L'a', wchar_t(0xD800), L'b'};
  EXPECT_EQ(ToUtf8(lone),
            "a\xEF\xBF\xBD"
            "b");
}

}  // namespace
