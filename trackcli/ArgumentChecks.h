#pragma once

#include <optional>
#include <string>

#include "common/FileSystem.h"

// What is wrong with an operand, checked before anything is done, so that a
// mistyped folder costs no backup and no change; nothing when it is fine.

// FOLDER must be an existing folder.
std::optional<std::wstring> CheckFolderOperand(FileSystem& fileSystem, const std::wstring& folder);

// CONTAINER, if it is there, must be a regular file (a missing one is for the
// open to report, with the system's code).
std::optional<std::wstring> CheckContainerOperand(FileSystem& fileSystem,
                                                  const std::wstring& container);
