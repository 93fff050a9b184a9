/*
 * Translates the object's fields into the structure GetOpenFileNameW takes, and stores the chosen
 * name only on success. After a cancel or an error FileName is unchanged.
 */
#include "OpenDialog.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t kFileNameCapacity = 4096;

// The dialog wants each description and pattern ended by a null character and
// the list by a second one.
std::wstring FilterList(const std::wstring& filter) {
  std::wstring list = filter;
  // "Text|*.txt" becomes "Text", null, "*.txt", null, null.
  std::replace(list.begin(), list.end(), L'|', L'\0');
  list.push_back(L'\0');
  list.push_back(L'\0');
  return list;
}

DWORD Flags(unsigned options) {
  DWORD flags = OFN_EXPLORER;
  if (options & HideReadOnly) flags |= OFN_HIDEREADONLY;
  if (options & PathMustExist) flags |= OFN_PATHMUSTEXIST;
  if (options & EnableSizing) flags |= OFN_ENABLESIZING;
  return flags;
}

}  // namespace

bool TOpenDialog::Execute(HWND owner) {
  // The buffer grows beyond 4096 for a longer FileName. Its zero filling ends the copied name.
  std::vector<wchar_t> name(std::max(kFileNameCapacity, FileName.size() + 1), L'\0');
  std::copy(FileName.begin(), FileName.end(), name.begin());
  // Must live until the dialog returns, since the structure holds only a pointer to its text.
  const std::wstring filter = Filter.empty() ? std::wstring() : FilterList(Filter);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.Flags = Flags(Options);
  if (!GetOpenFileNameW(&dialog)) {
    return false;
  }
  // Reads up to the first null, not the whole buffer.
  FileName = name.data();
  return true;
}
