#pragma once

#include <string>

// UTF-8 to and from window texts. Invalid input becomes U+FFFD rather than
// being dropped, so a damaged name still shows where it went wrong.
std::wstring FromUtf8(const std::string& bytes);
std::string ToUtf8(const std::wstring& text);
