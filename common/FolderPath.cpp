/*
 * Appends the final backslash that lets a file name follow directly.
 */
#include "FolderPath.h"

#include "LibraryException.h"

std::wstring EnsureTrailingBackslash(const std::wstring& folder) {
  if (folder.empty()) {
    throw RangeError();
  }
  if (folder.back() == L'\\') {
    return folder;
  }
  return folder + L'\\';
}
