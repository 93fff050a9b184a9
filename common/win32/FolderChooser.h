#pragma once

#include <windows.h>

#include <string>

// Our own modal folder chooser: a drive list, a folder list and the greyed
// files of the open folder, with OK and Cancel. It starts at folder, or at
// the process's current directory when folder is empty. Only an existing
// folder can be picked; nothing can be typed and nothing is created. True
// when the user confirmed, with the folder selected in the list in folder.
bool SelectDirectory(HWND owner, std::wstring& folder);
