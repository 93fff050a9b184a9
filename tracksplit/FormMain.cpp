/*
 * Describes the window as a table of controls, with each button tied to its handler by a lambda.
 * The path handlers only fill the two edits, and the export handler reads its paths back from
 * there, so typed, chosen and dropped paths take the same route. The export itself is left to
 * ExportContainer.
 */
#include "FormMain.h"

#include "ExportMessageBoxes.h"
#include "common/win32/FolderChooser.h"

TFormMain0* FormMain0 = nullptr;

TFormMain0::TFormMain0() { OpenDialogSourcePath.Filter = L"BGMLink.g1l | *.g1l"; }

FormDescription TFormMain0::Describe() {
  return {L"TFormMain0",
          L"Cinderlay builded20091205 by Quillan",
          501,
          106,
          {
              {&EditSourcePath, ControlKind::Edit, 8, 8, 341, 26, L""},
              {&ButtonSourcePath, ControlKind::Button, 361, 8, 132, 25, L"BGMLink.g1l路径",
               [this] { ButtonSourcePathClick(); }},
              {&ButtonExport, ControlKind::Button, 288, 73, 75, 25, L"导出",
               [this] { ButtonExportClick(); }},
              {&EditDestinationPath, ControlKind::Edit, 8, 41, 341, 26, L""},
              {&ButtonDestinationPath, ControlKind::Button, 361, 39, 132, 25, L"目的文件夹",
               [this] { ButtonDestinationPathClick(); }},
              {&ButtonAbout, ControlKind::Button, 149, 73, 75, 25, L"关于",
               [this] { ButtonAboutClick(); }},
          },
          // Where a dropped file and a dropped folder go.
          {&EditSourcePath, &EditDestinationPath}};
}

void TFormMain0::ButtonSourcePathClick() {
  // A dialog that returns false leaves the edit's text as it was.
  if (OpenDialogSourcePath.Execute(Handle())) {
    EditSourcePath.SetText(OpenDialogSourcePath.FileName);
  }
}

void TFormMain0::ButtonExportClick() {
  // The source text is read before the call, the destination only when ExportContainer invokes the
  // lambda. The lambda captures this, so it must not outlive the form.
  ExportContainer(PlatformFileSystem(), *this, EditSourcePath.Text(),
                  [this] { return EditDestinationPath.Text(); });
}

void TFormMain0::ButtonDestinationPathClick() {
  std::wstring folder;
  if (SelectDirectory(Handle(), folder)) {
    EditDestinationPath.SetText(folder);
  }
}

void TFormMain0::ButtonAboutClick() {
  ShowMessage(L"能导出Varnhold的BGM,格式为kvs,\n可再用Brennet软件转换成常用的格式文件",
              L"Cinderlay by Quillan", MessageIcon::None);
}
