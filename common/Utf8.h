#pragma once

#include <string>

// UTF-8 to and from window texts. Only well-formed UTF-8 is decoded: an
// overlong form, a surrogate (U+D800..U+DFFF), a value above U+10FFFF, a
// stray or missing continuation byte all count as invalid.

// Each invalid sequence (the longest start of one that could still have been
// valid, or a single byte) becomes U+FFFD rather than being dropped, so a
// damaged name still shows where it went wrong.
std::wstring FromUtf8(const std::string& bytes);

// False, with text untouched, when any byte is invalid: for names that must
// not quietly become other names.
bool DecodeUtf8Exactly(const std::string& bytes, std::wstring& text);

// Unpaired surrogates, and on 32-bit wchar_t values that are no character,
// become U+FFFD.
std::string ToUtf8(const std::wstring& text);
