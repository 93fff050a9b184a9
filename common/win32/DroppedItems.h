#pragma once

#include <windows.h>
// After windows.h: HDROP.
#include <shellapi.h>

#include <string>

// What a drop from a file manager brought, by full path: the first file and
// the first folder among the dropped items, each empty when none came. An
// item that no longer exists is passed over.
struct DroppedItems {
  std::wstring file;
  std::wstring folder;
};

// Reads the items of drop and releases it.
DroppedItems TakeDroppedItems(HDROP drop);
