/*
 * Lists a folder's entries in the order readdir gives them, asking the file system for an entry's
 * type only where the listing leaves it open.
 */
#include "../FolderListing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "common/Utf8.h"

namespace {

bool IsFolder(DIR* listing, const dirent& entry) {
  if (entry.d_type == DT_DIR) {
    return true;
  }
  if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) {
    return false;
  }
  // Some file systems leave the type unknown; a link counts as what it names.
  struct stat status {};
  // Flags of 0 follow a link; a dangling one fails here and counts as no folder.
  return fstatat(dirfd(listing), entry.d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::vector<FolderEntry> ListFolder(const std::wstring& folder) {
  std::vector<FolderEntry> entries;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(ToUtf8(folder).c_str()), closedir);
  // A folder that cannot be opened gives the same result as an empty one.
  if (!listing) {
    return entries;
  }
  while (const dirent* entry = readdir(listing.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    entries.push_back({FromUtf8(entry->d_name), IsFolder(listing.get(), *entry)});
  }
  return entries;
}

bool FileNamesAreCaseSensitive() { return true; }
