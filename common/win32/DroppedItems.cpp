/*
 * Sorts the paths of a shell drop into one file and one folder. A guard object answers the queries
 * and finishes the drop when TakeDroppedItems returns, so the caller must not use the handle
 * afterwards.
 */
#include "DroppedItems.h"

namespace {

// As an index, this value makes DragQueryFileW return the number of items.
constexpr UINT kItemCount = 0xFFFFFFFF;

// Releases the drop when the items have been read, whatever happens.
class DropHandle {
 public:
  explicit DropHandle(HDROP drop) : drop_(drop) {}
  ~DropHandle() { DragFinish(drop_); }
  DropHandle(const DropHandle&) = delete;
  DropHandle& operator=(const DropHandle&) = delete;

  UINT Count() const { return DragQueryFileW(drop_, kItemCount, nullptr, 0); }

  std::wstring Item(UINT index) const {
    const UINT length = DragQueryFileW(drop_, index, nullptr, 0);
    std::wstring path(length, L'\0');
    // The size passed includes the terminating null, which falls on the string's own terminator.
    const UINT copied = DragQueryFileW(drop_, index, path.data(), length + 1);
    path.resize(copied < length ? copied : length);
    return path;
  }

 private:
  HDROP drop_;
};

}  // namespace

DroppedItems TakeDroppedItems(HDROP drop) {
  const DropHandle items(drop);
  DroppedItems taken;
  const UINT count = items.Count();
  // Ends early once both slots are filled.
  for (UINT index = 0; index < count && (taken.file.empty() || taken.folder.empty()); ++index) {
    std::wstring path = items.Item(index);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (path.empty() || attributes == INVALID_FILE_ATTRIBUTES) {
      continue;
    }
    std::wstring& slot = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? taken.folder : taken.file;
    if (slot.empty()) {
      slot = std::move(path);
    }
  }
  return taken;
}
