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

// Every byte kept: each byte that is no part of valid UTF-8 becomes the lone
// surrogate U+DC80 + (byte - 0x80), which no valid UTF-8 decodes to, so that a
// file's own name that is no UTF-8 can be carried and given back exactly
// (EncodeUtf8Escaped). Shown through ToUtf8, such a byte reads as U+FFFD.
std::wstring DecodeUtf8Escaping(const std::string& bytes);

// The bytes DecodeUtf8Escaping took them from; false, bytes untouched, for
// any other surrogate or a value that is no character.
bool EncodeUtf8Escaped(const std::wstring& text, std::string& bytes);

// Unpaired surrogates, and on 32-bit wchar_t values that are no character,
// become U+FFFD.
std::string ToUtf8(const std::wstring& text);
