#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../LibraryException.h"
#include "Form.h"

// The program's one application object: it owns the forms, runs the message
// loop and shows the exceptions that reach it.
class TApplication {
 public:
  void Initialize();

  // The main window shows itself on the taskbar; there is no other window
  // that could.
  bool MainFormOnTaskBar = false;

  // Creates a form and shows it; the first one created is the main form,
  // whose closing ends the message loop.
  template <class Form>
  void CreateForm(Form*& reference) {
    auto form = std::make_unique<Form>();
    reference = form.get();
    AddForm(std::move(form));
  }

  // Runs the message loop until the main form has been closed.
  void Run();

  // Takes and handles one message, with dialog-style keyboard navigation in
  // form. False once the loop is to end.
  bool ProcessMessage(HWND form);

  // Runs a click handler; an exception that leaves it is shown and the
  // program goes on.
  void RunHandler(const std::function<void()>& handler);

  // The error box with the exception's text and the application's title.
  void ShowException(const LibraryException& exception);

  TForm* MainForm() const { return mainForm_; }
  std::wstring Title() const;

 private:
  void AddForm(std::unique_ptr<TForm> form);

  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
};

TApplication& Application();
