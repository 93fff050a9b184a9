#include "FolderPath.h"

#include "FileSystem.h"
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

std::wstring EnsureTrailingSeparator(const std::wstring& folder) {
  if (folder.empty()) {
    throw RangeError();
  }
  const wchar_t separator = FolderSeparator();
  if (folder.back() == separator) {
    return folder;
  }
  return folder + separator;
}
