/*
 * Declares a form that holds its controls as members, since Describe hands out their addresses and
 * lambdas capturing this, which are valid only while the form stays in place.
 */
#pragma once

#include "common/win32/Controls.h"
#include "common/win32/Form.h"
#include "common/win32/OpenDialog.h"

// The exporter's window.
class TFormMain0 : public TForm {
 public:
  TFormMain0();

  TEdit EditSourcePath;
  TButton ButtonSourcePath;
  TButton ButtonExport;
  TEdit EditDestinationPath;
  TButton ButtonDestinationPath;
  TButton ButtonAbout;
  TOpenDialog OpenDialogSourcePath;

  void ButtonSourcePathClick();
  void ButtonExportClick();
  void ButtonDestinationPathClick();
  void ButtonAboutClick();

 protected:
  FormDescription Describe() override;
};

extern TFormMain0* FormMain0;
