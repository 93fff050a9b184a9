#pragma once

#include <string>

// The text of the application's exception display: a full stop is added
// unless the message is empty or already ends in a character at or below ".".
std::wstring ExceptionDisplayText(const std::wstring& message);

// The caption of the exception display when the program sets no title: the
// program file's name without its extension, every character after the first
// in lower case ("TrackSplit.EXE" gives "Tracksplit").
std::wstring ApplicationTitleFromPath(const std::wstring& programPath);
