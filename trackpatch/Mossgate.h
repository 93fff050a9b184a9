/*
 * Declares the importer's form. Its controls are members whose addresses go into the description
 * that Describe returns, together with handlers that call the click methods, so the controls must
 * live as long as the form.
 */
#pragma once

#include "common/win32/Controls.h"
#include "common/win32/Form.h"
#include "common/win32/OpenDialog.h"

// The importer's window.
class TFormMain : public TForm {
 public:
  TFormMain();

  TEdit EditBGMLinkg1lPath;
  TButton ButtonBGMLinkg1lPath;
  TEdit EditKvsFileDirectory;
  TButton ButtonKvsFileDirectory;
  TButton ButtonImport;
  TButton ButtonAbout;
  TButton ButtonKvsSize;
  TOpenDialog OpenDialogMain;

  void ButtonBGMLinkg1lPathClick();
  void ButtonKvsFileDirectoryClick();
  void ButtonImportClick();
  void ButtonAboutClick();
  void ButtonKvsSizeClick();

 protected:
  FormDescription Describe() override;
};

extern TFormMain* FormMain;
