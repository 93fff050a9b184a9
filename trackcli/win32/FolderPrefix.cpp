/*
 * Gets the folder's closing separator from the shared path helper.
 */
#include "../FolderPrefix.h"

#include "common/FolderPath.h"

std::wstring FolderPrefix(const std::wstring& folder) { return EnsureTrailingBackslash(folder); }
