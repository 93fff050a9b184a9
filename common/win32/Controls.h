#pragma once

#include <windows.h>

#include <string>

// The kinds of child control a form description can ask for.
enum class ControlKind { Edit, Button, Label, ListBox, DropDownList };

// One child window of a form. The form creates the window from its
// description; until then the control has no handle.
class TControl {
 public:
  TControl() = default;
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  HWND Handle() const { return handle_; }

  std::wstring Text() const;
  void SetText(const std::wstring& text);
  void SetEnabled(bool enabled);

 private:
  friend class TForm;
  HWND handle_ = nullptr;
};

// A single-line edit box.
class TEdit : public TControl {};

// A push button; its click handler is given in the form description.
class TButton : public TControl {};

// A line of static text.
class TLabel : public TControl {};

// A list of texts with at most one selected; -1 means none.
class TListBox : public TControl {
 public:
  void Clear();
  void Add(const std::wstring& item);
  int ItemIndex() const;
  void SetItemIndex(int index);
};

// A drop-down list without an edit part.
class TComboBox : public TControl {
 public:
  void Clear();
  void Add(const std::wstring& item);
  int ItemIndex() const;
  void SetItemIndex(int index);
};
