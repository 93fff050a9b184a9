/*
 * Shows a modal form in which the user walks through drives and folders and confirms one. Open
 * refills the lists from disk, and a row's index in the folder or drive list is also the index of
 * its full path in paths_ or drives_. Double clicks and drive changes look up such a path and pass
 * it back to Open, while OK copies the chosen path to confirmed_ before the modal loop ends.
 */
#include "FolderChooser.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "../FolderListing.h"
#include "Form.h"

namespace {

struct FolderContents {
  std::vector<std::wstring> folders;
  std::vector<std::wstring> files;
};

std::wstring Child(const std::wstring& folder, const std::wstring& name) {
  // A drive root already ends in a backslash: "C:\" and "a" give "C:\a", while "C:\a" and "b" give
  // "C:\a\b".
  return folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

bool NameLess(const std::wstring& a, const std::wstring& b) {
  // The comparison ignores case and follows the user's locale, so "b" comes before "C".
  return lstrcmpiW(a.c_str(), b.c_str()) < 0;
}

FolderContents ReadFolder(const std::wstring& folder) {
  FolderContents contents;
  for (FolderEntry& entry : ListFolder(folder)) {
    (entry.isFolder ? contents.folders : contents.files).push_back(std::move(entry.name));
  }
  std::sort(contents.folders.begin(), contents.folders.end(), NameLess);
  std::sort(contents.files.begin(), contents.files.end(), NameLess);
  return contents;
}

// "C:\a\b" gives "C:\", "C:\a", "C:\a\b". A path without a drive is taken as
// a whole.
std::vector<std::wstring> FolderChain(const std::wstring& folder) {
  std::vector<std::wstring> chain;
  if (folder.size() < 3 || folder[1] != L':' || folder[2] != L'\\') {
    chain.push_back(folder);
    return chain;
  }
  chain.push_back(folder.substr(0, 3));
  std::size_t start = 3;
  while (start < folder.size()) {
    std::size_t end = folder.find(L'\\', start);
    if (end == std::wstring::npos) {
      end = folder.size();
    }
    // Empty parts add no level, so "C:\a\" gives just "C:\" and "C:\a".
    if (end > start) {
      chain.push_back(folder.substr(0, end));
    }
    start = end + 1;
  }
  return chain;
}

std::wstring LastName(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L'\\');
  // "C:\a\b" gives "b". A root such as "C:\" has nothing after its separator and is returned
  // whole.
  return separator == std::wstring::npos || separator + 1 == path.size()
             ? path
             : path.substr(separator + 1);
}

class TFolderChooser final : public TForm {
 public:
  explicit TFolderChooser(std::wstring folder) : folder_(std::move(folder)) {}

  // The folder confirmed with OK; the window is gone by then.
  const std::wstring& Confirmed() const { return confirmed_; }

 protected:
  FormDescription Describe() override {
    // The drive list's height of 200 includes its dropped-down part, which is why it may reach
    // past the client height of 292.
    return {L"TFolderChooser",
            L"选择文件夹",
            420,
            292,
            {
                {&LabelFolder, ControlKind::Label, 8, 8, 404, 18, L""},
                {&LabelFolders, ControlKind::Label, 8, 32, 196, 18, L"文件夹:"},
                {&FolderList, ControlKind::ListBox, 8, 52, 196, 180, L""},
                {&LabelFiles, ControlKind::Label, 216, 32, 196, 18, L"文件: (*.*)"},
                {&FileList, ControlKind::ListBox, 216, 52, 196, 180, L""},
                {&LabelDrives, ControlKind::Label, 8, 240, 196, 18, L"驱动器:"},
                {&DriveList, ControlKind::DropDownList, 8, 260, 196, 200, L""},
                {&ButtonOk, ControlKind::Button, 256, 258, 75, 25, L"确定", [this] { Confirm(); },
                 ButtonRole::Default},
                {&ButtonCancel, ControlKind::Button, 337, 258, 75, 25, L"取消",
                 [this] { EndModal(ModalResult::Cancel); }, ButtonRole::Cancel},
            }};
  }

  void Created() override {
    // The files are there to look at only. Filling the lists has to wait until this point because
    // it sends messages to the controls' windows.
    FileList.SetEnabled(false);
    Open(folder_);
  }

  void ControlNotified(TControl& control, WORD code) override {
    if (&control == &FolderList && code == LBN_DBLCLK) {
      const int index = FolderList.ItemIndex();
      // The index is -1 when no row is selected.
      if (index >= 0 && static_cast<std::size_t>(index) < paths_.size()) {
        Open(paths_[static_cast<std::size_t>(index)]);
      }
    } else if (&control == &DriveList && code == CBN_SELCHANGE) {
      const int index = DriveList.ItemIndex();
      if (index >= 0 && static_cast<std::size_t>(index) < drives_.size()) {
        Open(drives_[static_cast<std::size_t>(index)]);
      }
    }
  }

 private:
  void Confirm() {
    const int index = FolderList.ItemIndex();
    // Without a selected row the open folder itself is confirmed.
    confirmed_ = index >= 0 && static_cast<std::size_t>(index) < paths_.size()
                     ? paths_[static_cast<std::size_t>(index)]
                     : folder_;
    EndModal(ModalResult::Ok);
  }

  // Shows folder open: its chain from the drive root, its subfolders and its
  // files; the folder itself is selected.
  void Open(const std::wstring& folder) {
    // The copy comes first and only folder_ is read afterwards, because the argument may be an
    // element of paths_ or drives_, which are both rebuilt below.
    folder_ = folder;
    LabelFolder.SetText(folder_);
    const FolderContents contents = ReadFolder(folder_);

    // Rows and paths_ must grow in step. For "C:\a\b" with a subfolder c, the rows are "C:\", "a",
    // "b" and "c", indented by 0, 2, 4 and 6 spaces.
    paths_ = FolderChain(folder_);
    FolderList.Clear();
    for (std::size_t level = 0; level < paths_.size(); ++level) {
      FolderList.Add(std::wstring(level * 2, L' ') + LastName(paths_[level]));
    }
    const std::wstring indent(paths_.size() * 2, L' ');
    for (const std::wstring& name : contents.folders) {
      FolderList.Add(indent + name);
      paths_.push_back(Child(folder_, name));
    }
    // The open folder is the last link of its chain, so "C:\a\b" with three links selects index 2.
    // The size of paths_ would not do, as it now counts the subfolders too.
    FolderList.SetItemIndex(static_cast<int>(FolderChain(folder_).size()) - 1);

    FileList.Clear();
    for (const std::wstring& name : contents.files) {
      FileList.Add(name);
    }
    FillDrives();
  }

  void FillDrives() {
    drives_.clear();
    DriveList.Clear();
    const DWORD present = GetLogicalDrives();
    for (int drive = 0; drive < 26; ++drive) {
      // Bit 0 stands for drive A, bit 2 for drive C.
      if (present & (1u << drive)) {
        const std::wstring root{static_cast<wchar_t>(L'A' + drive), L':', L'\\'};
        drives_.push_back(root);
        DriveList.Add(root.substr(0, 2));
        // Upper case makes "c:\a" match drive C. A path such as "\\server\share" matches no drive
        // and leaves the list without a selection.
        if (!folder_.empty() &&
            static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(folder_[0]))) == root[0]) {
          // Selecting by message sends no CBN_SELCHANGE, so this does not lead back into Open.
          DriveList.SetItemIndex(static_cast<int>(drives_.size()) - 1);
        }
      }
    }
  }

  TLabel LabelFolder, LabelFolders, LabelFiles, LabelDrives;
  TListBox FolderList, FileList;
  TComboBox DriveList;
  TButton ButtonOk, ButtonCancel;

  std::wstring folder_;
  std::vector<std::wstring> paths_;
  std::vector<std::wstring> drives_;
  std::wstring confirmed_;
};

std::wstring CurrentDirectory() {
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(length, L'\0');
  const DWORD copied = GetCurrentDirectoryW(length, folder.data());
  // The first call's length counts the terminating null, the second call's does not, so a complete
  // copy is smaller than length. If the directory changed to a longer one in between, the result
  // is empty.
  folder.resize(copied < length ? copied : 0);
  return folder;
}

}  // namespace

bool SelectDirectory(HWND owner, std::wstring& folder) {
  TFolderChooser chooser(folder.empty() ? CurrentDirectory() : folder);
  // On Cancel, folder keeps the caller's value.
  if (chooser.ShowModal(owner) != ModalResult::Ok) {
    return false;
  }
  folder = chooser.Confirmed();
  return true;
}
