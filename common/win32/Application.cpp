/*
 * Prepares the common controls library and carries a main form from creation through its message
 * loop, returning when ProcessMessage reports the end.
 */
#include "Application.h"

#include <commctrl.h>

#include "MessageLoop.h"

void InitializeApplication() {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&controls);
}

void RunMainWindow(TForm& form) {
  if (!form.Create(nullptr, true)) {
    return;
  }
  form.Show();
  while (ProcessMessage(form.Handle())) {
  }
}
