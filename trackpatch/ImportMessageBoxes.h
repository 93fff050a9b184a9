#pragma once

#include <functional>
#include <string>

#include "ImportEvents.h"
#include "common/FileSystem.h"
#include "common/MessageOwner.h"

inline constexpr wchar_t kSizeCheckFailedTitle[] = L"Error!!!";

// The importer window's account of an import: a box for each failed system
// call of the container, for a container of the wrong size and for a stream
// file that could be opened but not mapped; a stream file that cannot be
// opened or does not fit is passed over in silence.
ImportListener ImportMessageBoxes(MessageOwner& owner);

// What the import button does: the import from the folder text made a prefix
// by EnsureTrailingBackslash, with the built-in slot table,
// reported in boxes owned by owner. Throws RangeError on an empty folder text, after releasing the
// container unchanged.
void ImportContainer(FileSystem& fileSystem, MessageOwner& owner, const std::wstring& containerPath,
                     const std::function<std::wstring()>& readStreamFolder);
