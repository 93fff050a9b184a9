/*
 * Finds, reads and operates the windows of another process. Queries are sent with a timeout so
 * that a hung program cannot block the test, while clicks are posted, since a sent click would not
 * return before a modal box had closed. RunningProgram ties this together: it starts the
 * executable, polls for its main window and ends the process in its destructor. Settle is the
 * meeting point between the two processes, and ClickAndCollect alternates it with finding, reading
 * and dismissing boxes.
 */
#include "WindowDriver.h"

#include <algorithm>

namespace {

constexpr DWORD kPollMs = 20;
// Applies to each message, so a function that sends two may wait twice as long. After a timeout
// the result variables keep their 0, and a text reads as empty.
constexpr UINT kReplyTimeoutMs = 5000;

struct OwnedSearch {
  HWND owner;
  std::wstring className;
  HWND found;
};

BOOL CALLBACK FindOwned(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<OwnedSearch*>(parameter);
  // Not only visible ones: a dialog shows itself once its queue is idle.
  if (GetWindow(window, GW_OWNER) == search->owner && ClassName(window) == search->className) {
    search->found = window;
    // FALSE stops the enumeration, so the first match is kept.
    return FALSE;
  }
  return TRUE;
}

struct ProcessSearch {
  DWORD processId;
  std::wstring className;
  HWND found;
};

BOOL CALLBACK FindOfProcess(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<ProcessSearch*>(parameter);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  // Unlike FindOwned this demands visibility, so the search goes on until the main window has
  // really been shown.
  if (processId == search->processId && IsWindowVisible(window) &&
      ClassName(window) == search->className) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

std::wstring ClassName(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// Sends WM_GETTEXT itself because GetWindowText does not fetch the text of a control in another
// process.
std::wstring WindowText(HWND window) {
  DWORD_PTR length = 0;
  SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kReplyTimeoutMs, &length);
  std::vector<wchar_t> text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_NORMAL, kReplyTimeoutMs, &copied);
  // The text may change between the two messages, so the shorter of both lengths is used.
  return std::wstring(text.data(), std::min<std::size_t>(copied, length));
}

void SetWindowTextOf(HWND window, const std::wstring& text) {
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL,
                      kReplyTimeoutMs, &ignored);
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

HWND ChildByCaption(HWND parent, const std::wstring& className, const std::wstring& caption) {
  for (HWND child : Children(parent)) {
    if (ClassName(child) == className && WindowText(child) == caption) {
      return child;
    }
  }
  return nullptr;
}

RECT ChildRect(HWND child) {
  RECT rect;
  GetWindowRect(child, &rect);
  // Treats the RECT as two points and converts them from screen to parent coordinates: with the
  // parent's client area at (200, 100), a corner at (208, 108) becomes (8, 8).
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

HWND FindOwnedWindow(HWND owner, const std::wstring& className) {
  OwnedSearch search{owner, className, nullptr};
  EnumWindows(&FindOwned, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForOwnedWindow(HWND owner, const std::wstring& className, DWORD timeoutMs) {
  // Counts the sleeps and not the searches, so the real wait can be somewhat longer than
  // timeoutMs.
  for (DWORD waited = 0; waited < timeoutMs; waited += kPollMs) {
    if (const HWND found = FindOwnedWindow(owner, className)) {
      return found;
    }
    Sleep(kPollMs);
  }
  return nullptr;
}

bool WaitUntilGone(HWND window, DWORD timeoutMs) {
  for (DWORD waited = 0; waited < timeoutMs; waited += kPollMs) {
    if (!IsWindow(window)) {
      return true;
    }
    Sleep(kPollMs);
  }
  return false;
}

MessageBoxSeen ReadMessageBox(HWND box) {
  MessageBoxSeen seen;
  seen.title = WindowText(box);
  seen.owner = GetWindow(box, GW_OWNER);
  const HICON errorIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32513));  // IDI_ERROR
  for (HWND child : Children(box)) {
    const std::wstring kind = ClassName(child);
    if (kind == L"Button") {
      if (IsWindowVisible(child)) {
        seen.buttons.push_back(WindowText(child));
      }
    } else if (kind == L"Static") {
      const LONG style = GetWindowLongW(child, GWL_STYLE);
      // The type sits in the low style bits; without the mask, any other style flag would defeat
      // the comparison.
      if ((style & SS_TYPEMASK) == SS_ICON) {
        DWORD_PTR icon = 0;
        SendMessageTimeoutW(child, STM_GETICON, 0, 0, SMTO_NORMAL, kReplyTimeoutMs, &icon);
        if (IsWindowVisible(child) && icon != 0) {
          seen.anyIcon = true;
          // Compares handles, not pictures, which relies on the stock icon being shared between
          // processes.
          seen.errorIcon = reinterpret_cast<HICON>(icon) == errorIcon;
        }
      } else if (seen.text.empty()) {
        // Keeps the first text found; later statics are ignored.
        seen.text = WindowText(child);
      }
    }
  }
  return seen;
}

void DismissMessageBox(HWND box) {
  const HWND ok = ChildByCaption(box, L"Button", L"OK");
  if (ok != nullptr) {
    PostMessageW(ok, BM_CLICK, 0, 0);
  } else {
    // Works where the button has a caption other than "OK", for instance on a Chinese system.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
  // Without this wait, ClickAndCollect could find the same box again and report it twice.
  WaitUntilGone(box);
}

// The explorer-style dialog's controls: the name box is an edit inside a
// combo box (cmb13, 1148) or a plain edit (edt1, 1152); the filter is cmb1.
HWND FileNameBox(HWND dialog) {
  if (const HWND comboEx = GetDlgItem(dialog, 1148)) {
    // Control 1148 may be the combo box itself or a wrapper around one, and the edit is a child of
    // the inner combo box.
    const HWND combo = ClassName(comboEx) == L"ComboBox"
                           ? comboEx
                           : FindWindowExW(comboEx, nullptr, L"ComboBox", nullptr);
    if (const HWND edit = FindWindowExW(combo, nullptr, L"Edit", nullptr)) {
      return edit;
    }
  }
  return GetDlgItem(dialog, 1152);
}

HWND FilterBox(HWND dialog) { return GetDlgItem(dialog, 1136); }

std::vector<std::wstring> ListItems(HWND list) {
  std::vector<std::wstring> items;
  DWORD_PTR count = 0;
  SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_NORMAL, kReplyTimeoutMs, &count);
  for (WPARAM i = 0; i < count; ++i) {
    DWORD_PTR length = 0;
    // LB_GETTEXT takes no buffer size, so the length must be known before the buffer is made.
    SendMessageTimeoutW(list, LB_GETTEXTLEN, i, 0, SMTO_NORMAL, kReplyTimeoutMs, &length);
    std::vector<wchar_t> text(length + 1, L'\0');
    SendMessageTimeoutW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL,
                        kReplyTimeoutMs, &length);
    items.emplace_back(text.data());
  }
  return items;
}

RunningProgram::RunningProgram(const std::filesystem::path& exe, const std::wstring& windowClass,
                               const std::filesystem::path& currentDirectory) {
  // The quotes keep a path with spaces together as one argument. CreateProcessW may write to this
  // buffer, so it cannot be a constant string.
  std::wstring command = L"\"" + exe.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      currentDirectory.c_str(), &startup, &process_)) {
    // A null hProcess marks a failed start; Running() and the destructor test for it, and Window()
    // stays null.
    process_ = {};
    return;
  }
  // Idle input does not yet mean that the main window is visible, hence the polling that follows.
  WaitForInputIdle(process_.hProcess, 10000);
  ProcessSearch search{process_.dwProcessId, windowClass, nullptr};
  for (DWORD waited = 0; waited < 20000 && search.found == nullptr; waited += kPollMs) {
    EnumWindows(&FindOfProcess, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) {
      Sleep(kPollMs);
    }
  }
  window_ = search.found;
}

RunningProgram::~RunningProgram() {
  if (process_.hProcess == nullptr) {
    return;
  }
  if (Running()) {
    TerminateProcess(process_.hProcess, 1);
    // TerminateProcess returns before the process is gone; waiting lets its files and current
    // directory be released first.
    WaitForSingleObject(process_.hProcess, 5000);
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

bool RunningProgram::Running() const {
  // A wait of 0 ms only asks: WAIT_TIMEOUT means the process has not ended.
  return process_.hProcess != nullptr && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

HWND RunningProgram::Control(const std::wstring& className, int nth) const {
  int seen = 0;
  for (HWND child : Children(window_)) {
    // nth starts at 0, and seen grows only on a class match because && stops before it otherwise:
    // Control(L"Edit", 1) is the second edit.
    if (ClassName(child) == className && seen++ == nth) {
      return child;
    }
  }
  return nullptr;
}

HWND RunningProgram::Button(const std::wstring& caption) const {
  return ChildByCaption(window_, L"Button", caption);
}

void RunningProgram::Click(const std::wstring& caption) const {
  PostMessageW(Button(caption), BM_CLICK, 0, 0);
}

// A text limit set by a posted message is the marker: once the edit reports
// it, everything posted before it has been handled, or a modal loop is
// running.
void RunningProgram::Settle() const {
  const HWND edit = Edit(0);
  // A new value for each call, 0x10000001, then 0x10000002, so the limit left by an earlier call
  // is not taken for this one.
  const unsigned marker = 0x10000000u + ++marker_;
  PostMessageW(edit, EM_SETLIMITTEXT, marker, 0);
  for (int attempt = 0; attempt < 3000; ++attempt) {
    DWORD_PTR limit = 0;
    // A sent query can overtake posted messages, so its answer alone proves nothing; the posted
    // limit showing up does. The short timeout allows for a busy program, and after 3000 tries the
    // function simply returns.
    if (SendMessageTimeoutW(edit, EM_GETLIMITTEXT, 0, 0, SMTO_NORMAL, 50, &limit) &&
        limit == marker) {
      return;
    }
    Sleep(kPollMs);
  }
}

std::vector<MessageBoxSeen> RunningProgram::ClickAndCollect(const std::wstring& caption) const {
  std::vector<MessageBoxSeen> shown;
  Click(caption);
  // Dismissing a box lets the click handler continue, perhaps to another box. Two boxes mean three
  // rounds, the last finding none.
  for (;;) {
    Settle();
    const HWND box = FindOwnedWindow(window_, L"#32770");
    if (box == nullptr) {
      return shown;
    }
    shown.push_back(ReadMessageBox(box));
    DismissMessageBox(box);
  }
}

int RunningProgram::Close() {
  PostMessageW(window_, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) {
    // The process is left running here; the destructor terminates it.
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_.hProcess, &code);
  return static_cast<int>(code);
}
