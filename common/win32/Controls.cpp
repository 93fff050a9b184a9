/*
 * Reads and changes child controls by calls and messages to their window handles. No copy of a
 * text or selection is kept here, so each getter asks the window itself.
 */
#include "Controls.h"

#include <vector>

std::wstring TControl::Text() const {
  const int length = GetWindowTextLengthW(handle_);
  // GetWindowTextLengthW does not count the terminating null, so a text of 5 characters needs a
  // buffer of 6.
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(handle_, buffer.data(), length + 1);
  // The count really copied sets the length, since the length reported beforehand may be larger
  // than the text.
  return std::wstring(buffer.data(), static_cast<std::size_t>(copied < 0 ? 0 : copied));
}

void TControl::SetText(const std::wstring& text) { SetWindowTextW(handle_, text.c_str()); }

void TControl::SetEnabled(bool enabled) { EnableWindow(handle_, enabled ? TRUE : FALSE); }

void TListBox::Clear() { SendMessageW(Handle(), LB_RESETCONTENT, 0, 0); }

void TListBox::Add(const std::wstring& item) {
  SendMessageW(Handle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

int TListBox::ItemIndex() const {
  return static_cast<int>(SendMessageW(Handle(), LB_GETCURSEL, 0, 0));
}

void TListBox::SetItemIndex(int index) {
  // An index of -1 takes the selection away.
  SendMessageW(Handle(), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void TComboBox::Clear() { SendMessageW(Handle(), CB_RESETCONTENT, 0, 0); }

void TComboBox::Add(const std::wstring& item) {
  SendMessageW(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

int TComboBox::ItemIndex() const {
  return static_cast<int>(SendMessageW(Handle(), CB_GETCURSEL, 0, 0));
}

void TComboBox::SetItemIndex(int index) {
  SendMessageW(Handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}
