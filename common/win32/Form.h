#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "../MessageOwner.h"
#include "Controls.h"

// A button that Enter or Esc presses wherever the focus is. The main windows
// have neither.
enum class ButtonRole { None, Default, Cancel };

// One row of a form description: the control, where it sits and what a click
// on it does.
struct ControlDescription {
  TControl* control;
  std::wstring name;
  ControlKind kind;
  int left, top, width, height;
  std::wstring caption = L"";
  std::function<void()> onClick = nullptr;
  ButtonRole role = ButtonRole::None;
};

// A form as data: its window class, title, client size and controls, the
// controls in tab order.
struct FormDescription {
  std::wstring className;
  std::wstring caption;
  int clientWidth, clientHeight;
  std::vector<ControlDescription> controls;
};

enum class ModalResult { None, Ok, Cancel };

// A top-level window built from its description: fixed single border, system
// menu and minimise box, the face colour of buttons, Tahoma at 15 pixels on
// every control, centred on the screen. Its message boxes are owned by it.
class TForm : public MessageOwner {
 public:
  TForm() = default;
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  HWND Handle() const { return handle_; }
  HFONT Font() const { return font_; }

  // Creates the window and its controls, hidden. False if the window could
  // not be made.
  bool Create(HWND owner, bool ownTaskbarButton);
  void Show();
  // Shows the form with its owner disabled and returns once EndModal was
  // called or the form was closed (Cancel).
  ModalResult ShowModal(HWND owner);
  void EndModal(ModalResult result) { modalResult_ = result; }

  void ShowMessage(const std::wstring& text, const std::wstring& title, MessageIcon icon) override;

 protected:
  virtual FormDescription Describe() = 0;
  // After the window and its controls exist.
  virtual void Created() {}
  // A notification other than a button's click, e.g. a list's double click.
  virtual void ControlNotified(TControl& /*control*/, WORD /*code*/) {}

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void Command(WORD id, HWND control, WORD code);
  bool RegisterClassOnce(const std::wstring& className) const;

  HWND handle_ = nullptr;
  HFONT font_ = nullptr;
  HWND savedFocus_ = nullptr;
  bool modal_ = false;
  ModalResult modalResult_ = ModalResult::None;
  std::vector<ControlDescription> controls_;
};
