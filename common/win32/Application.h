#pragma once

#include <memory>

#include "ExceptionBox.h"
#include "Form.h"

// Loads the common controls the forms use.
void InitializeApplication();

// Creates form as the main window, which owns the taskbar button, shows it
// and handles messages until it has been closed.
void RunMainWindow(TForm& form);

// The whole life of a program with one main form: initialise the
// application, create the main form in instance, run the message loop until
// the form is closed. An exception that leaves these steps is shown with the
// exception display, as one from a click handler is.
template <class MainForm>
int RunMainForm(MainForm*& instance) {
  std::unique_ptr<MainForm> form;
  RunHandler(
      [&] {
        InitializeApplication();
        form = std::make_unique<MainForm>();
        instance = form.get();
        RunMainWindow(*form);
      },
      [&] { return form != nullptr ? form->Handle() : nullptr; });
  instance = nullptr;
  return 0;
}
