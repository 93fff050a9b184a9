#pragma once

#include <string>

// Turns a folder text into a prefix that file names are appended to directly,
// as the windows do. Only a final "\" counts as a separator; "/" does not.
// Throws RangeError on an empty text, which has no last character.
std::wstring EnsureTrailingBackslash(const std::wstring& folder);

// The same with the platform's own separator: on Windows it is
// EnsureTrailingBackslash itself; on POSIX the separator is "/", and "\" is
// part of a name.
std::wstring EnsureTrailingSeparator(const std::wstring& folder);
