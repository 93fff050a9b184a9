/*
 * Finds out whether a folder tells upper from lower case by listing it, respelling a listed name
 * in the other case and looking that up. The first name with a clear answer decides, and the
 * platform's answer stands in when none has one.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "common/FileSystem.h"
#include "common/FolderListing.h"
#include "common/FolderPath.h"
#include "common/SystemErrorText.h"

namespace {

// Each ASCII letter in the other case: the letters every case-blind file
// system folds.
std::wstring OtherAsciiCase(std::wstring name) {
  for (wchar_t& c : name) {
    if (c >= L'a' && c <= L'z') {
      c = static_cast<wchar_t>(c - L'a' + L'A');
    } else if (c >= L'A' && c <= L'Z') {
      c = static_cast<wchar_t>(c - L'A' + L'a');
    }
  }
  return name;
}

}  // namespace

bool FolderTellsCaseApart(const std::wstring& folder) {
  const std::vector<FolderEntry> entries = ListFolder(folder);
  std::vector<std::wstring> names;
  for (const FolderEntry& entry : entries) {
    names.push_back(entry.name);
  }
  // The binary_search below needs this order.
  std::sort(names.begin(), names.end());
  FileSystem& fileSystem = PlatformFileSystem();
  const std::wstring prefix = EnsureTrailingSeparator(folder);
  for (const std::wstring& name : names) {
    const std::wstring other = OtherAsciiCase(name);
    // Both spellings listed: two files, whatever the lookup would say.
    if (other == name || std::binary_search(names.begin(), names.end(), other)) {
      continue;
    }
    FileKind kind = FileKind::Other;
    const SystemCallResult found = fileSystem.QueryKind(prefix + other, kind);
    // With "55.KVS" listed and "55.kvs" not, finding "55.kvs" means both spellings reach one file.
    if (!found.Failed()) {
      return false;
    }
    // Other failures prove nothing about case, so the next name is tried.
    if (IsMissingFile(found.ErrorCode())) {
      return true;
    }
  }
  return FileNamesAreCaseSensitive();
}
