#pragma once

#include <string>
#include <vector>

// The names in a folder, for telling the user which files look like slot
// files but are not. Empty when the folder cannot be listed: nothing depends
// on it but that advice.
std::vector<std::wstring> ListFolder(const std::wstring& folder);

// Whether the platform's file names tell "55.KVS" from "55.kvs".
bool FileNamesAreCaseSensitive();
