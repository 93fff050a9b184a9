/*
 * Describes the importer window and ties its buttons to the work. The two path buttons only fill
 * the edit fields, and the import takes its paths from those fields when its button is clicked, so
 * typed and chosen paths follow the same route.
 */
#include "Mossgate.h"

#include "ImportMessageBoxes.h"
#include "SlotSizeReport.h"
#include "common/win32/FolderChooser.h"

TFormMain* FormMain = nullptr;

namespace {

// The About box's and the slot size report's title.
constexpr wchar_t kTitle[] = L"Mossgate by Quillan";

// Five lines, each led by a tab and ended by a line feed.
constexpr wchar_t kAboutText[] =
    L"\tBGMLink.g1l路径为BGMLink.g1l的全路径(含此文件).\n"
    L"\tkvs文件目录为包含需要导入的kvs后缀文件的目录路径.\n"
    L"\tkvs文件名必需为bgm的序列号,例如:55.kvs\n"
    L"\t且导入的文件大小不能大于BGMLink.g1l内对应序列号的kvs大小.\n"
    L"\t强烈建议使用前备份原BGMLink.g1l\n";

}  // namespace

TFormMain::TFormMain() {
  OpenDialogMain.FileName = L"BGMLink.g1l";
  OpenDialogMain.Filter = L"BGMLink.g1l | *.g1l";
  OpenDialogMain.Options = HideReadOnly | PathMustExist | EnableSizing;
}

FormDescription TFormMain::Describe() {
  // A control's numbers run left, top, width, height: the first edit ends at 8 + 357 = 365, just
  // short of its button at 371. The handlers capture this, so they must not be called once the
  // form is gone.
  return {L"TFormMain",
          L"Mossgate build20091207 by Quillan",
          509,
          104,
          {
              {&EditBGMLinkg1lPath, ControlKind::Edit, 8, 8, 357, 26, L""},
              {&ButtonBGMLinkg1lPath, ControlKind::Button, 371, 8, 130, 25, L"BGMLink.g1l路径",
               [this] { ButtonBGMLinkg1lPathClick(); }},
              {&EditKvsFileDirectory, ControlKind::Edit, 8, 40, 357, 26, L""},
              {&ButtonKvsFileDirectory, ControlKind::Button, 371, 40, 130, 25, L"kvs文件目录",
               [this] { ButtonKvsFileDirectoryClick(); }},
              {&ButtonImport, ControlKind::Button, 84, 72, 75, 25, L"导入",
               [this] { ButtonImportClick(); }},
              {&ButtonAbout, ControlKind::Button, 208, 72, 75, 25, L"关于",
               [this] { ButtonAboutClick(); }},
              {&ButtonKvsSize, ControlKind::Button, 340, 72, 105, 25, L"kvs文件大小",
               [this] { ButtonKvsSizeClick(); }},
          },
          // Where a dropped file and a dropped folder go.
          {&EditBGMLinkg1lPath, &EditKvsFileDirectory}};
}

void TFormMain::ButtonBGMLinkg1lPathClick() {
  // When Execute returns false, the edit keeps the text it had.
  if (OpenDialogMain.Execute(Handle())) {
    EditBGMLinkg1lPath.SetText(OpenDialogMain.FileName);
  }
}

void TFormMain::ButtonKvsFileDirectoryClick() {
  std::wstring folder;
  if (SelectDirectory(Handle(), folder)) {
    EditKvsFileDirectory.SetText(folder);
  }
}

void TFormMain::ButtonImportClick() {
  // The container path is read at once, the folder text only after the container is mapped. The
  // RangeError for an empty folder text is not caught here and leaves the handler.
  ImportContainer(PlatformFileSystem(), *this, EditBGMLinkg1lPath.Text(),
                  [this] { return EditKvsFileDirectory.Text(); });
}

void TFormMain::ButtonAboutClick() { ShowMessage(kAboutText, kTitle, MessageIcon::None); }

void TFormMain::ButtonKvsSizeClick() {
  // The sizes come from the built-in table, so no container has to be chosen first.
  ShowMessage(FormatSlotSizeReport(), kTitle, MessageIcon::None);
}
