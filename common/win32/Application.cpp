#include "Application.h"

#include <commctrl.h>

#include "../ExceptionDisplay.h"
#include "WindowMessageOwner.h"

TApplication& Application() {
  static TApplication application;
  return application;
}

void TApplication::Initialize() {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES;
  InitCommonControlsEx(&controls);
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
  const bool isMain = mainForm_ == nullptr;
  if (isMain) {
    mainForm_ = form.get();
  }
  if (form->Create(nullptr, isMain && MainFormOnTaskBar)) {
    form->Show();
  }
  forms_.push_back(std::move(form));
}

void TApplication::Run() {
  if (mainForm_ == nullptr || mainForm_->Handle() == nullptr) {
    return;
  }
  while (ProcessMessage(mainForm_->Handle())) {
  }
  forms_.clear();
  mainForm_ = nullptr;
}

bool TApplication::ProcessMessage(HWND form) {
  MSG message;
  const BOOL got = GetMessageW(&message, nullptr, 0, 0);
  if (got == 0) {
    // A modal loop gives the quit back so that the outer loop ends too.
    PostQuitMessage(static_cast<int>(message.wParam));
    return false;
  }
  if (got < 0) {
    return false;
  }
  if (form == nullptr || !IsDialogMessageW(form, &message)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

void TApplication::RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const LibraryException& exception) {
    ShowException(exception);
  } catch (...) {
    ShowException(LibraryException(L""));
  }
}

void TApplication::ShowException(const LibraryException& exception) {
  const HWND owner = mainForm_ != nullptr ? mainForm_->Handle() : nullptr;
  WindowMessageOwner(owner).ShowMessage(ExceptionDisplayText(exception.Message()), Title(),
                                        MessageIcon::Error);
}

std::wstring TApplication::Title() const {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return ApplicationTitleFromPath(path);
    }
    path.resize(path.size() * 2);
  }
}
