#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

// Drives another process's windows the way a user would, through window
// messages only.

std::wstring ClassName(HWND window);
std::wstring WindowText(HWND window);
void SetWindowTextOf(HWND window, const std::wstring& text);
// The direct children, in z-order, which is the tab order of a form.
std::vector<HWND> Children(HWND parent);
HWND ChildByCaption(HWND parent, const std::wstring& className, const std::wstring& caption);
// The position in the parent's client area and the size.
RECT ChildRect(HWND child);

// A top-level window of that class owned by owner, waited for.
HWND WaitForOwnedWindow(HWND owner, const std::wstring& className, DWORD timeoutMs = 10000);
HWND FindOwnedWindow(HWND owner, const std::wstring& className);
bool WaitUntilGone(HWND window, DWORD timeoutMs = 10000);

// What a message box shows.
struct MessageBoxSeen {
  std::wstring title;
  std::wstring text;
  bool errorIcon = false;
  bool anyIcon = false;
  std::vector<std::wstring> buttons;
  HWND owner = nullptr;
};
MessageBoxSeen ReadMessageBox(HWND box);
// Presses the box's OK button and waits until it has gone.
void DismissMessageBox(HWND box);

// The file-open dialog's name field, and its filter list.
HWND FileNameBox(HWND dialog);
HWND FilterBox(HWND dialog);

// The items of a list box.
std::vector<std::wstring> ListItems(HWND list);

// One program started for a test, with its main window.
class RunningProgram {
 public:
  RunningProgram(const std::filesystem::path& exe, const std::wstring& windowClass,
                 const std::filesystem::path& currentDirectory);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  HWND Window() const { return window_; }
  bool Running() const;

  HWND Control(const std::wstring& className, int nth) const;
  HWND Button(const std::wstring& caption) const;
  HWND Edit(int nth) const { return Control(L"Edit", nth); }

  // Posts a click and does not wait for it.
  void Click(const std::wstring& caption) const;
  // Clicks, then reads and dismisses every message box owned by the window
  // until the click has been handled to the end.
  std::vector<MessageBoxSeen> ClickAndCollect(const std::wstring& caption) const;
  // Waits until everything posted to the window so far has been handled, or a
  // message box or dialog has come up.
  void Settle() const;

  // Closes the window and returns the exit code; -1 if it did not end.
  int Close();

 private:
  PROCESS_INFORMATION process_{};
  HWND window_ = nullptr;
  mutable unsigned marker_ = 0;
};
