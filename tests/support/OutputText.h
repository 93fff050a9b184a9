#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a command wrote, read line by line or by its ends.

// The lines without their line ends; a last line without one counts too.
std::vector<std::wstring> SplitLines(const std::wstring& text);
std::vector<std::string> SplitLines(const std::string& text);
// The lines of a program's UTF-8 output, as wide text.
std::vector<std::wstring> SplitUtf8Lines(const std::string& utf8);

bool StartsWith(std::wstring_view text, std::wstring_view start);
bool StartsWith(std::string_view text, std::string_view start);
bool EndsWith(std::wstring_view text, std::wstring_view end);
bool EndsWith(std::string_view text, std::string_view end);
