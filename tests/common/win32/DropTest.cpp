#include <gtest/gtest.h>
#include <windows.h>
// After windows.h: HDROP and DROPFILES.
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "trackpatch/Mossgate.h"
#include "tracksplit/FormMain.h"

namespace {

// What a file manager hands over on a drop: a global block with a DROPFILES
// header and the wide paths, each ended by a null and the list by another.
HDROP MakeDrop(const std::vector<std::wstring>& paths) {
  std::wstring names;
  for (const std::wstring& path : paths) {
    names += path;
    names.push_back(L'\0');
  }
  names.push_back(L'\0');
  const std::size_t nameBytes = names.size() * sizeof(wchar_t);
  const HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + nameBytes);
  auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(), nameBytes);
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

// A folder with two files and two folders, one of each with a Chinese name.
class DropTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* file : {L"音乐.g1l", L"second.g1l"}) {
      std::ofstream(folder_.Path() / file) << "KOVS";
    }
    for (const wchar_t* sub : {L"轨道", L"other"}) {
      std::filesystem::create_directory(folder_.Path() / sub);
    }
  }

  std::wstring PathOf(const std::wstring& name) const { return folder_.Text(name); }

  // Drops the named items on the window, whose two boxes hold "before".
  void Drop(HWND window, TEdit& files, TEdit& folders, const std::vector<std::wstring>& names) {
    files.SetText(L"before");
    folders.SetText(L"before");
    std::vector<std::wstring> paths;
    for (const std::wstring& name : names) {
      paths.push_back(PathOf(name));
    }
    SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(paths)), 0);
  }

  struct Case {
    const char* what;
    std::vector<std::wstring> dropped;
    std::wstring file, folder;  // the names that end up in the boxes; empty: unchanged
  };
  static std::vector<Case> Cases() {
    return {
        {"a Chinese file name", {L"音乐.g1l"}, L"音乐.g1l", L""},
        {"a Chinese folder name", {L"轨道"}, L"", L"轨道"},
        {"a file and a folder", {L"second.g1l", L"轨道"}, L"second.g1l", L"轨道"},
        {"a folder, then several files",
         {L"other", L"second.g1l", L"音乐.g1l"},
         L"second.g1l",
         L"other"},
        {"several folders", {L"轨道", L"other"}, L"", L"轨道"},
        {"a missing path is passed over", {L"gone.g1l", L"音乐.g1l"}, L"音乐.g1l", L""},
        {"only missing paths", {L"gone.g1l", L"gone"}, L"", L""},
    };
  }

  std::wstring Expected(const std::wstring& name) const {
    return name.empty() ? L"before" : PathOf(name);
  }

  template <class Form>
  void CheckDrops(Form& form, TEdit& files, TEdit& folders) {
    ASSERT_TRUE(form.Create(nullptr, false));
    EXPECT_TRUE(GetWindowLongW(form.Handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    for (const Case& c : Cases()) {
      SCOPED_TRACE(c.what);
      Drop(form.Handle(), files, folders, c.dropped);
      EXPECT_EQ(files.Text(), Expected(c.file));
      EXPECT_EQ(folders.Text(), Expected(c.folder));
    }
  }

  TempFolder folder_;
};

TEST_F(DropTest, TheExporterPutsTheFileInTheContainerBoxAndTheFolderInTheDestinationBox) {
  TFormMain0 form;
  CheckDrops(form, form.EditSourcePath, form.EditDestinationPath);
}

TEST_F(DropTest, TheImporterPutsTheFileInTheContainerBoxAndTheFolderInTheKvsFolderBox) {
  TFormMain form;
  CheckDrops(form, form.EditBGMLinkg1lPath, form.EditKvsFileDirectory);
}

}  // namespace
