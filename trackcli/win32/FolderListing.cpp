/*
 * Lists a folder's entries by name through a wildcard search; a search that cannot start gives an
 * empty list.
 */
#include "../FolderListing.h"

#include <windows.h>

std::vector<std::wstring> ListFolder(const std::wstring& folder) {
  std::vector<std::wstring> names;
  std::wstring pattern = folder;
  // An empty folder stays without a separator: "*" searches the current folder, while "\*" would
  // search the drive's root.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') {
    pattern += L'\\';
  }
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return names;
  }
  // FindFirstFileW has already filled in the first entry, so it is stored before the next is asked
  // for.
  do {
    names.emplace_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// 55.KVS opens as 55.kvs there, so it is slot 55's file.
bool FileNamesAreCaseSensitive() { return false; }
