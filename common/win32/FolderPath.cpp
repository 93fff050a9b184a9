/*
 * Ends a folder path with a backslash through the shared helper.
 */
#include "../FolderPath.h"

std::wstring EnsureTrailingSeparator(const std::wstring& folder) {
  return EnsureTrailingBackslash(folder);
}
