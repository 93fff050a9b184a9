/*
 * Lists the direct entries of a folder in the order the search delivers them. A folder that cannot
 * be searched gives an empty list, just as one without entries does.
 */
#include "../FolderListing.h"

#include <windows.h>

#include <memory>
#include <type_traits>

namespace {

struct SearchCloser {
  // Search handles are closed with FindClose, not CloseHandle.
  void operator()(HANDLE search) const { FindClose(search); }
};
using Search = std::unique_ptr<std::remove_pointer_t<HANDLE>, SearchCloser>;

}  // namespace

std::vector<FolderEntry> ListFolder(const std::wstring& folder) {
  std::vector<FolderEntry> entries;
  std::wstring pattern = folder;
  // "C:\a" becomes "C:\a\*"; an empty folder becomes "*", which searches the current directory.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') {
    pattern += L'\\';
  }
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const HANDLE first = FindFirstFileW(pattern.c_str(), &found);
  if (first == INVALID_HANDLE_VALUE) {
    return entries;
  }
  // Wrapped only after the check, since INVALID_HANDLE_VALUE is not null and would be closed.
  const Search search(first);
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") {
      entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    }
  } while (FindNextFileW(search.get(), &found));
  return entries;
}

// 55.KVS opens as 55.kvs there, so it is slot 55's file.
bool FileNamesAreCaseSensitive() { return false; }
