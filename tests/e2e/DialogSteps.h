#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "WindowDriver.h"

// Steps through the choosers that both programs share.

// Clicks the button and waits for the file dialog to be shown and ready.
HWND OpenFileDialog(const RunningProgram& program, const std::wstring& button);
// Sends the dialog a command (IDOK or IDCANCEL) and waits until it is gone
// and the window has taken the result.
void CloseDialog(const RunningProgram& program, HWND dialog, int command);

struct FolderChooserView {
  std::vector<std::wstring> folders;  // names without their indent
  std::size_t selected = 0;
  std::vector<std::wstring> files;
  bool filesEnabled = true;
  bool hasEdit = false;
  bool hasHelp = false;
};
HWND OpenFolderChooser(const RunningProgram& program, const std::wstring& button);
FolderChooserView ReadFolderChooser(HWND chooser);
// Double-clicks the folder of that name in the folder list.
bool OpenListedFolder(const RunningProgram& program, HWND chooser, const std::wstring& name);
bool SelectListedFolder(HWND chooser, const std::wstring& name);
void PressChooserButton(const RunningProgram& program, HWND chooser, const std::wstring& caption);

// The executable carries the shared icon and asks for Common Controls 6 and
// the invoking user's rights.
void ExpectIconAndManifest(const std::filesystem::path& exe);
