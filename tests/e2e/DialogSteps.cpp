/*
 * Drives the file dialog and the folder chooser of another running program by window messages. A
 * step clicks or posts, waits for the window to appear or go, and in most cases lets the program
 * settle before the caller reads the result. Folder steps find an entry by its name without
 * indent, select it in the first list box and then either open it or confirm the chooser. The last
 * function looks at an executable's resources without running it.
 */
#include "DialogSteps.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

constexpr DWORD kPollMs = 20;

// The leading spaces are cut off: two spaces and "kvs" give "kvs". An item of spaces alone gives
// an empty string.
std::wstring WithoutIndent(const std::wstring& item) {
  const std::size_t first = item.find_first_not_of(L' ');
  return first == std::wstring::npos ? std::wstring() : item.substr(first);
}

// Takes the chooser's first list box. ReadFolderChooser treats the first of its two lists as the
// folders too, so both depend on that order.
HWND FolderList(HWND chooser) { return FindWindowExW(chooser, nullptr, L"ListBox", nullptr); }

// Returns the first match from the top when two entries share a name, and -1 when none matches.
int IndexOf(HWND chooser, const std::wstring& name) {
  const std::vector<std::wstring> items = ListItems(FolderList(chooser));
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (WithoutIndent(items[i]) == name) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

HWND OpenFileDialog(const RunningProgram& program, const std::wstring& button) {
  program.Click(button);
  const HWND dialog = WaitForOwnedWindow(program.Window(), L"#32770");
  // The dialog can exist before it is usable, so this polls until it is visible and has its name
  // box. The sleeps add up to 10 seconds, 500 rounds of 20 ms; after that the result is null, as
  // it is when no dialog came.
  for (DWORD waited = 0; dialog != nullptr && waited < 10000; waited += kPollMs) {
    if (IsWindowVisible(dialog) && FileNameBox(dialog) != nullptr) {
      return dialog;
    }
    Sleep(kPollMs);
  }
  return nullptr;
}

void CloseDialog(const RunningProgram& program, HWND dialog, int command) {
  // Posted, so this thread does not wait inside the dialog's handling of the command.
  PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(command), 0);
  EXPECT_TRUE(WaitUntilGone(dialog));
  program.Settle();
}

HWND OpenFolderChooser(const RunningProgram& program, const std::wstring& button) {
  program.Click(button);
  const HWND chooser = WaitForOwnedWindow(program.Window(), L"TFolderChooser");
  program.Settle();
  return chooser;
}

FolderChooserView ReadFolderChooser(HWND chooser) {
  FolderChooserView view;
  std::vector<HWND> lists;
  for (HWND child : Children(chooser)) {
    const std::wstring kind = ClassName(child);
    if (kind == L"ListBox") {
      lists.push_back(child);
    } else if (kind == L"Edit") {
      view.hasEdit = true;
    } else if (kind == L"Button" && WindowText(child).find(L"Help") != std::wstring::npos) {
      view.hasHelp = true;
    }
  }
  // Without exactly two lists the view goes back with no folders, which callers test before they
  // index by selected.
  if (lists.size() != 2) {
    return view;
  }
  for (const std::wstring& item : ListItems(lists[0])) {
    view.folders.push_back(WithoutIndent(item));
  }
  DWORD_PTR selected = 0;
  // The timeout of 5 seconds keeps a program that hangs from hanging the test. selected keeps its
  // 0 if no answer comes.
  SendMessageTimeoutW(lists[0], LB_GETCURSEL, 0, 0, SMTO_NORMAL, 5000, &selected);
  view.selected = selected;
  view.files = ListItems(lists[1]);
  view.filesEnabled = IsWindowEnabled(lists[1]) != FALSE;
  return view;
}

bool SelectListedFolder(HWND chooser, const std::wstring& name) {
  const int index = IndexOf(chooser, name);
  if (index < 0) {
    return false;
  }
  DWORD_PTR ignored = 0;
  // LB_SETCURSEL moves the selection without notifying the parent, so the chooser is not told of
  // the change.
  SendMessageTimeoutW(FolderList(chooser), LB_SETCURSEL, static_cast<WPARAM>(index), 0, SMTO_NORMAL,
                      5000, &ignored);
  return true;
}

bool OpenListedFolder(const RunningProgram& program, HWND chooser, const std::wstring& name) {
  if (!SelectListedFolder(chooser, name)) {
    return false;
  }
  const HWND list = FolderList(chooser);
  // Hands the chooser the notification that its list would send on a double click: control id and
  // code in wParam, the list's handle in lParam. The entry has to be selected first.
  PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_DBLCLK),
               reinterpret_cast<LPARAM>(list));
  program.Settle();
  const FolderChooserView view = ReadFolderChooser(chooser);
  // Success means that the list, read afresh, has the named folder selected after the opening.
  return !view.folders.empty() && view.folders[view.selected] == name;
}

void PressChooserButton(const RunningProgram& program, HWND chooser, const std::wstring& caption) {
  PostMessageW(ChildByCaption(chooser, L"Button", caption), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitUntilGone(chooser)) << "the chooser stayed open";
  program.Settle();
}

void ExpectIconAndManifest(const std::filesystem::path& exe) {
  // Loaded as data, the program's resources can be read without any of its code running.
  const HMODULE module = LoadLibraryExW(exe.c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr)
      << "icon group 1";  // RT_GROUP_ICON
  const HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);  // RT_MANIFEST, the one a process starts with
  const HGLOBAL loaded = LoadResource(module, manifest);
  // The length comes from the resource size, as the data need not end in a zero. The view points
  // into the module, so it must not be used after FreeLibrary.
  const std::string_view text(static_cast<const char*>(LockResource(loaded)),
                              SizeofResource(module, manifest));
  EXPECT_NE(text.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string_view::npos);
  EXPECT_NE(text.find("level=\"asInvoker\""), std::string_view::npos);
  FreeLibrary(module);
}
