#include "Utf8.h"

#include <utility>

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// A byte that is no UTF-8, b (0x80..0xFF), is carried as U+DC00 + b.
constexpr char32_t kEscapeBase = 0xDC00;

void Append(std::wstring& out, char32_t c) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (c >> 10));
      out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
      return;
    }
  }
  out += static_cast<wchar_t>(c);
}

// The character at text[i], a surrogate pair taken whole (i then moves onto
// its second half); a lone surrogate is itself.
char32_t CharacterAt(const std::wstring& text, std::size_t& i) {
  char32_t c = static_cast<char32_t>(text[i]);
  if constexpr (sizeof(wchar_t) == 2) {
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      ++i;
    }
  }
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

struct Decoded {
  bool valid;
  std::size_t length;  // bytes taken; at least 1
  char32_t character;
};

// One sequence from bytes[i]. The allowed range of the second byte depends on
// the lead byte: that is what shuts out overlong forms (C0, C1, E0 80..9F,
// F0 80..8F), surrogates (ED A0..BF) and values above U+10FFFF (F4 90..,
// F5..FF).
Decoded DecodeAt(const std::string& bytes, std::size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  if (lead < 0x80) {
    return {true, 1, lead};
  }
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return {false, 1, kReplacement};
  }
  char32_t c = lead & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= bytes.size()) {
      return {false, k, kReplacement};
    }
    const auto next = static_cast<unsigned char>(bytes[i + k]);
    if (next < low || next > high) {
      return {false, k, kReplacement};
    }
    low = 0x80;
    high = 0xBF;
    c = (c << 6) | (next & 0x3Fu);
  }
  return {true, length, c};
}

bool IsCharacter(char32_t c) { return c < 0xD800 || (c >= 0xE000 && c <= 0x10FFFF); }

}  // namespace

std::wstring FromUtf8(const std::string& bytes) {
  std::wstring text;
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded decoded = DecodeAt(bytes, i);
    Append(text, decoded.character);
    i += decoded.length;
  }
  return text;
}

bool DecodeUtf8Exactly(const std::string& bytes, std::wstring& text) {
  std::wstring decodedText;
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded decoded = DecodeAt(bytes, i);
    if (!decoded.valid) {
      return false;
    }
    Append(decodedText, decoded.character);
    i += decoded.length;
  }
  text = std::move(decodedText);
  return true;
}

std::string ToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = CharacterAt(text, i);
    AppendUtf8(out, IsCharacter(c) ? c : kReplacement);
  }
  return out;
}

std::wstring DecodeUtf8Escaping(const std::string& bytes) {
  std::wstring text;
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded decoded = DecodeAt(bytes, i);
    if (decoded.valid) {
      Append(text, decoded.character);
      i += decoded.length;
    } else {
      // One byte at a time: the rest may start a valid sequence.
      text += static_cast<wchar_t>(kEscapeBase + static_cast<unsigned char>(bytes[i]));
      ++i;
    }
  }
  return text;
}

bool EncodeUtf8Escaped(const std::wstring& text, std::string& bytes) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = CharacterAt(text, i);
    if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
      out += static_cast<char>(c - kEscapeBase);
    } else if (IsCharacter(c)) {
      AppendUtf8(out, c);
    } else {
      return false;
    }
  }
  bytes = std::move(out);
  return true;
}
