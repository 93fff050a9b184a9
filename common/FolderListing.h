#pragma once

#include <string>
#include <vector>

// One name in a folder, and whether it names a folder itself.
struct FolderEntry {
  std::wstring name;
  bool isFolder = false;
};

// The entries of a folder in the order the system gives them, without "."
// and "..". Empty when the folder cannot be listed: its callers only show
// or advise, and have nothing else to do then.
std::vector<FolderEntry> ListFolder(const std::wstring& folder);

// Whether the platform's file names tell "55.KVS" from "55.kvs", as most of
// its file systems do.
bool FileNamesAreCaseSensitive();

// Whether this folder's names tell "55.KVS" from "55.kvs": asked of its file
// system (an exFAT card on Linux does not, a case-sensitive folder on
// Windows does) by looking up one of its names in the other case; the
// platform's answer where no name in it can tell.
bool FolderTellsCaseApart(const std::wstring& folder);
