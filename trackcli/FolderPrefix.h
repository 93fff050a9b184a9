#pragma once

#include <string>

// A folder given on the command line as the prefix that file names are
// appended to: ends in the platform's separator ("/" on POSIX, where "\" is an
// ordinary character; "\" on Windows, as in the windows). Throws RangeError on
// an empty folder, which names no folder.
std::wstring FolderPrefix(const std::wstring& folder);
