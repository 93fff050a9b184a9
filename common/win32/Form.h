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
  ControlKind kind;
  int left, top, width, height;
  std::wstring caption = L"";
  std::function<void()> onClick = nullptr;
  ButtonRole role = ButtonRole::None;
};

// The edits that files dropped on the form fill: the first dropped file's
// path goes into files, the first dropped folder's into folders. A form with
// neither takes no drops.
struct DropTargets {
  TEdit* files = nullptr;
  TEdit* folders = nullptr;
};

// A form as data: its window class, title, client size and controls, the
// controls in tab order.
struct FormDescription {
  std::wstring className;
  std::wstring caption;
  int clientWidth, clientHeight;
  std::vector<ControlDescription> controls;
  DropTargets drops = {};
};

struct DroppedItems;

enum class ModalResult { None, Ok, Cancel };

// A top-level window built from its description: fixed single border, system
// menu and minimise box, the face colour of buttons, Tahoma at 15 pixels on
// every control, centred on the screen. Its message boxes are owned by it.
// The main window owns the taskbar button, and its end ends the message loop.
class TForm : public MessageOwner {
 public:
  TForm() = default;
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  HWND Handle() const { return handle_; }

  // Creates the window and its controls, hidden. False if the window could
  // not be made.
  bool Create(HWND owner, bool mainWindow);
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
  void Dropped(const DroppedItems& items);
  bool RegisterClassOnce(const std::wstring& className) const;

  HWND handle_ = nullptr;
  HFONT font_ = nullptr;
  HWND savedFocus_ = nullptr;
  bool mainWindow_ = false;
  bool modal_ = false;
  ModalResult modalResult_ = ModalResult::None;
  std::vector<ControlDescription> controls_;
  DropTargets drops_;
};
