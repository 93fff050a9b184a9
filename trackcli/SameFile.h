#pragma once

#include <string>

#include "OpenedFile.h"

// Whether path names the open file itself (under any name): writing there
// would replace what is being read.
bool SameFileAs(FileSystem& fileSystem, const OpenedFile& file, const std::wstring& path);
