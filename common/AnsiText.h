#pragma once

#include <string>

// Converts a text to the system's ANSI code page for a text file.
std::string ToAnsiCodePage(const std::wstring& text);
