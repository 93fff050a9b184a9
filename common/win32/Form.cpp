/*
 * Builds a top-level window from its description and routes its messages. Create registers the
 * class, makes the window and then its controls. While the window is being made, WindowProc ties
 * it to its TForm object, and later messages go through HandleMessage to Command, Dropped or the
 * default handling. ShowModal runs a message loop of its own until modalResult_ is set, then
 * destroys the window. The handles in the form and its controls are valid only until WM_NCDESTROY
 * clears them.
 */
#include "Form.h"

#include "DroppedItems.h"
#include "ExceptionBox.h"
#include "MessageLoop.h"
#include "WindowMessageOwner.h"

namespace {

constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// Starts well above IDOK (1) and IDCANCEL (2), so that an ordinary control does not answer to
// Enter or Esc.
constexpr int kFirstControlId = 100;
constexpr int kApplicationIconId = 1;

struct ControlClass {
  const wchar_t* windowClass;
  DWORD style;
  DWORD exStyle;
};

ControlClass ClassOf(ControlKind kind, ButtonRole role) {
  constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
  switch (kind) {
    case ControlKind::Edit:
      return {L"Edit", kChild | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
    case ControlKind::Button:
      return {
          L"Button",
          kChild | WS_TABSTOP |
              static_cast<DWORD>(role == ButtonRole::Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
          0};
    case ControlKind::Label:
      // An ampersand in the text is drawn as it is, and a path too long for the label is shortened
      // with dots.
      return {L"Static", kChild | SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, 0};
    case ControlKind::ListBox:
      // Without LBS_NOTIFY the list would not report double clicks to the form.
      return {L"ListBox", kChild | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
              WS_EX_CLIENTEDGE};
    case ControlKind::DropDownList:
      return {L"ComboBox", kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0};
  }
  return {L"Static", kChild, 0};
}

int ControlId(const ControlDescription& row, std::size_t index) {
  // Dialog-style keyboard handling turns Enter into IDOK and Esc into IDCANCEL, so the buttons
  // with these roles must carry those ids. Others get 100 plus their row, such as 103 for row
  // index 3.
  switch (row.role) {
    case ButtonRole::Default:
      return IDOK;
    case ButtonRole::Cancel:
      return IDCANCEL;
    case ButtonRole::None:
      break;
  }
  return kFirstControlId + static_cast<int>(index);
}

HFONT CreateFormFont() {
  LOGFONTW font{};
  // A negative height asks for characters of 15 pixels; a positive one would mean the whole cell.
  font.lfHeight = -15;
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(font.lfFaceName, L"Tahoma", LF_FACESIZE);
  return CreateFontIndirectW(&font);
}

}  // namespace

TForm::~TForm() {
  // After an ordinary close handle_ is already null. The font is deleted last because the controls
  // draw with it as long as the window exists.
  if (handle_ != nullptr) {
    DestroyWindow(handle_);
  }
  if (font_ != nullptr) {
    DeleteObject(font_);
  }
}

bool TForm::RegisterClassOnce(const std::wstring& className) const {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // Registering the same name twice fails, so a class left by an earlier form of this kind is
  // reused.
  if (GetClassInfoExW(instance, className.c_str(), &existing)) {
    return true;
  }
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &TForm::WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kApplicationIconId));
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // A system colour stands in for a brush as its index plus one.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = className.c_str();
  return RegisterClassExW(&windowClass) != 0;
}

bool TForm::Create(HWND owner, bool mainWindow) {
  FormDescription description = Describe();
  if (!RegisterClassOnce(description.className)) {
    return false;
  }
  mainWindow_ = mainWindow;
  drops_ = description.drops;
  const bool takesDrops = drops_.files != nullptr || drops_.folders != nullptr;
  const DWORD exStyle = (mainWindow ? WS_EX_APPWINDOW : 0u) | (takesDrops ? WS_EX_ACCEPTFILES : 0u);
  RECT frame{0, 0, description.clientWidth, description.clientHeight};
  // The description gives the client size. This call grows the rectangle by caption and borders,
  // moving left and top below zero, hence the subtractions for width and height.
  AdjustWindowRectEx(&frame, kFormStyle, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  // The last argument hands this object to WM_NCCREATE, where handle_ is set before the call
  // returns. The code below relies on that.
  if (CreateWindowExW(exStyle, description.className.c_str(), description.caption.c_str(),
                      kFormStyle, left, top, width, height, owner, nullptr, instance,
                      this) == nullptr) {
    return false;
  }
  font_ = CreateFormFont();
  SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

  // The rows are kept because Command finds a notification's control and click handler in them.
  // They are created in order, which makes the row order the tab order.
  controls_ = std::move(description.controls);
  for (std::size_t index = 0; index < controls_.size(); ++index) {
    ControlDescription& row = controls_[index];
    const ControlClass kind = ClassOf(row.kind, row.role);
    row.control->handle_ = CreateWindowExW(
        kind.exStyle, kind.windowClass, row.caption.c_str(), kind.style, row.left, row.top,
        row.width, row.height, handle_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(row, index))), instance, nullptr);
    SendMessageW(row.control->handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  Created();
  return true;
}

void TForm::Show() {
  ShowWindow(handle_, SW_SHOWNORMAL);
  UpdateWindow(handle_);
  // The first control in tab order starts with the focus.
  const HWND first = GetNextDlgTabItem(handle_, nullptr, FALSE);
  if (first != nullptr) {
    SetFocus(first);
  }
}

ModalResult TForm::ShowModal(HWND owner) {
  if (!Create(owner, false)) {
    return ModalResult::Cancel;
  }
  modal_ = true;
  // Reset so that a result from an earlier run does not end the loop at once.
  modalResult_ = ModalResult::None;
  EnableWindow(owner, FALSE);
  Show();
  while (modalResult_ == ModalResult::None) {
    // False means a quit message or an error; either counts as Cancel.
    if (!ProcessMessage(handle_)) {
      modalResult_ = ModalResult::Cancel;
    }
  }
  // The owner is enabled before this window goes, so that it gets the
  // activation back.
  EnableWindow(owner, TRUE);
  // Create was given false for mainWindow, so this destruction posts no quit and the outer loop
  // goes on.
  DestroyWindow(handle_);
  return modalResult_;
}

void TForm::ShowMessage(const std::wstring& text, const std::wstring& title, MessageIcon icon) {
  WindowMessageOwner(handle_).ShowMessage(text, title, icon);
}

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    form->handle_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages arrive before WM_NCCREATE, when no object is attached yet.
  if (form == nullptr) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return form->HandleMessage(message, wParam, lParam);
}

LRESULT TForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      Command(LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    case WM_DROPFILES:
      Dropped(TakeDroppedItems(reinterpret_cast<HDROP>(wParam)));
      return 0;
    case WM_ACTIVATE:
      // A plain window forgets its focused control when it loses activation.
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus != nullptr && IsChild(handle_, focus)) {
          // Remembered only if it lies inside this form, so focus in another window is not taken
          // over.
          savedFocus_ = focus;
        }
      } else if (savedFocus_ != nullptr && IsWindow(savedFocus_)) {
        // Returns at once, as the default handling would put the focus on the form itself.
        SetFocus(savedFocus_);
        return 0;
      }
      break;
    case WM_CLOSE:
      // A modal form only records the result here; ShowModal destroys the window once the owner is
      // enabled again.
      if (modal_) {
        EndModal(ModalResult::Cancel);
        return 0;
      }
      break;
    case WM_DESTROY:
      if (mainWindow_) {
        PostQuitMessage(0);
      }
      break;
    case WM_NCDESTROY: {
      // This is the window's last message. The handle is kept in a local for the default call,
      // while the object pointer and the control handles are cleared so that nothing refers to
      // windows that are gone.
      const HWND window = handle_;
      handle_ = nullptr;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      for (ControlDescription& row : controls_) {
        row.control->handle_ = nullptr;
      }
      return DefWindowProcW(window, message, wParam, lParam);
    }
    default:
      break;
  }
  return DefWindowProcW(handle_, message, wParam, lParam);
}

void TForm::Command(WORD id, HWND control, WORD code) {
  if (control == nullptr) {
    // Enter or Esc on a form without a default or cancel button: Enter
    // presses the button that has the focus, if one has.
    const HWND focus = GetFocus();
    if (id != IDOK || focus == nullptr || GetParent(focus) != handle_ ||
        (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON) == 0) {
      return;
    }
    // The notification code of such a command is 0, the value of BN_CLICKED, so the search below
    // treats it as a click on the focused button.
    control = focus;
  }
  for (ControlDescription& row : controls_) {
    if (row.control->Handle() != control) {
      continue;
    }
    if (row.kind == ControlKind::Button && code == BN_CLICKED) {
      if (row.onClick) {
        // The exception is handled here because it must not unwind through the system code that
        // called the window procedure. The owner is read from handle_ only when needed, as the
        // handler may have closed the form.
        RunHandler(row.onClick, [this] { return handle_; });
      }
    } else {
      ControlNotified(*row.control, code);
    }
    return;
  }
}

void TForm::Dropped(const DroppedItems& items) {
  // File and folder are handled independently; an edit whose kind was not dropped keeps its text.
  if (drops_.files != nullptr && !items.file.empty()) {
    drops_.files->SetText(items.file);
  }
  if (drops_.folders != nullptr && !items.folder.empty()) {
    drops_.folders->SetText(items.folder);
  }
}
