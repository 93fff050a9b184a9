#pragma once

#include <windows.h>

#include <string>

// The options the programs set on a file-open dialog.
enum OpenOption : unsigned {
  HideReadOnly = 1u << 0,
  PathMustExist = 1u << 1,
  EnableSizing = 1u << 2,
};

// The system's file-open dialog. It keeps the last confirmed file name and
// offers it again on the next run.
class TOpenDialog {
 public:
  // "description|pattern|description|pattern", as in a form's properties.
  std::wstring Filter;
  std::wstring FileName;
  unsigned Options = HideReadOnly | EnableSizing;

  // Runs the dialog modally over owner. True when the user confirmed a file,
  // which is then in FileName.
  bool Execute(HWND owner);
};
