/*
 * Readies a folder's path for a file name to be appended.
 */
#include "../FolderPrefix.h"

#include "common/LibraryException.h"

std::wstring FolderPrefix(const std::wstring& folder) {
  // Must come first: back() needs a character, and "/" alone would mean the root.
  if (folder.empty()) {
    throw RangeError();
  }
  return folder.back() == L'/' ? folder : folder + L'/';
}
