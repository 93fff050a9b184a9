/*
 * Adds a closing slash where a folder path lacks one, refusing empty paths.
 */
#include "../FolderPath.h"

#include "../LibraryException.h"

std::wstring EnsureTrailingSeparator(const std::wstring& folder) {
  if (folder.empty()) {
    throw RangeError();
  }
  return folder.back() == L'/' ? folder : folder + L'/';
}
