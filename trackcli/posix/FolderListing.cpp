/*
 * Lists a folder's entries by name, in the order readdir gives them, "." and ".." included.
 */
#include "../FolderListing.h"

#include <dirent.h>

#include <memory>

#include "common/Utf8.h"

std::vector<std::wstring> ListFolder(const std::wstring& folder) {
  std::vector<std::wstring> names;
  // Closes the folder on every way out; unique_ptr skips closedir when opendir returned null.
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(ToUtf8(folder).c_str()), closedir);
  if (!listing) {
    return names;
  }
  while (const dirent* entry = readdir(listing.get())) {
    names.push_back(FromUtf8(entry->d_name));
  }
  return names;
}

bool FileNamesAreCaseSensitive() { return true; }
