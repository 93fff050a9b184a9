#include <gtest/gtest.h>
#include <windows.h>

#include "common/win32/Application.h"
#include "common/win32/Form.h"

namespace {

// A form with an edit and two buttons; the roles of the buttons vary.
class TestForm : public TForm {
 public:
  TestForm(ButtonRole first, ButtonRole second) : roles_{first, second} {}

  TEdit Edit;
  TButton First, Second;
  std::vector<std::string> clicks;

 protected:
  FormDescription Describe() override {
    return {L"TTestForm",
            L"test",
            300,
            120,
            {
                {&Edit, L"Edit", ControlKind::Edit, 8, 8, 200, 26, L""},
                {&First, L"First", ControlKind::Button, 8, 40, 75, 25, L"one",
                 [this] { clicks.push_back("first"); }, roles_[0]},
                {&Second, L"Second", ControlKind::Button, 90, 40, 75, 25, L"two",
                 [this] { clicks.push_back("second"); }, roles_[1]},
            }};
  }

 private:
  ButtonRole roles_[2];
};

// Handles what has been posted so far, the way the message loop does.
void Pump(TForm& form) {
  PostMessageW(form.Handle(), WM_NULL, 0, 0);
  MSG peeked;
  while (PeekMessageW(&peeked, nullptr, 0, 0, PM_NOREMOVE)) {
    Application().ProcessMessage(form.Handle());
  }
}

void PressKey(TForm& form, WPARAM key, bool shift = false) {
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  SetKeyboardState(keys);
  PostMessageW(GetFocus(), WM_KEYDOWN, key, 0);
  Pump(form);
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
}

TEST(Form, IsBuiltFromItsDescription) {
  TestForm form(ButtonRole::None, ButtonRole::None);
  ASSERT_TRUE(form.Create(nullptr, true));
  RECT client;
  GetClientRect(form.Handle(), &client);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 120);
  EXPECT_TRUE(GetWindowLongW(form.Handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW);

  for (HWND control : {form.Edit.Handle(), form.First.Handle(), form.Second.Handle()}) {
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    LOGFONTW described{};
    ASSERT_EQ(GetObjectW(font, sizeof described, &described), static_cast<int>(sizeof described));
    EXPECT_EQ(described.lfHeight, -15);
    EXPECT_EQ(described.lfWeight, FW_NORMAL);
    EXPECT_EQ(described.lfCharSet, DEFAULT_CHARSET);
    EXPECT_STREQ(described.lfFaceName, L"Tahoma");
  }
  EXPECT_EQ(form.First.Name(), L"First");
  EXPECT_EQ(form.Second.Text(), L"two");
}

TEST(Form, TabAndShiftTabFollowTheTableAndWrapAround) {
  TestForm form(ButtonRole::None, ButtonRole::None);
  ASSERT_TRUE(form.Create(nullptr, false));
  form.Show();
  SetForegroundWindow(form.Handle());
  Pump(form);
  ASSERT_EQ(GetFocus(), form.Edit.Handle());
  const HWND forward[] = {form.First.Handle(), form.Second.Handle(), form.Edit.Handle()};
  for (HWND expected : forward) {
    PressKey(form, VK_TAB);
    EXPECT_EQ(GetFocus(), expected);
  }
  const HWND backward[] = {form.Second.Handle(), form.First.Handle(), form.Edit.Handle()};
  for (HWND expected : backward) {
    PressKey(form, VK_TAB, true);
    EXPECT_EQ(GetFocus(), expected);
  }
}

TEST(Form, EnterAndEscPressOnlyButtonsWithThoseRoles) {
  const struct {
    ButtonRole first, second;
    std::vector<std::string> clicks;  // after Enter, then Esc, in the edit
  } cases[] = {
      {ButtonRole::None, ButtonRole::None, {}},
      {ButtonRole::Default, ButtonRole::Cancel, {"first", "second"}},
  };
  for (const auto& c : cases) {
    TestForm form(c.first, c.second);
    ASSERT_TRUE(form.Create(nullptr, false));
    form.Show();
    SetForegroundWindow(form.Handle());
    Pump(form);
    ASSERT_EQ(GetFocus(), form.Edit.Handle());
    PressKey(form, VK_RETURN);
    PressKey(form, VK_ESCAPE);
    EXPECT_EQ(form.clicks, c.clicks);
    EXPECT_TRUE(IsWindow(form.Handle())) << "Esc does not close a form";
  }
}

TEST(Form, EnterPressesTheButtonThatHasTheFocusEvenBesideADefaultOne) {
  const ButtonRole firstRoles[] = {ButtonRole::None, ButtonRole::Default};
  for (const ButtonRole first : firstRoles) {
    TestForm form(first, first == ButtonRole::Default ? ButtonRole::Cancel : ButtonRole::None);
    ASSERT_TRUE(form.Create(nullptr, false));
    form.Show();
    SetForegroundWindow(form.Handle());
    Pump(form);
    PressKey(form, VK_TAB);
    PressKey(form, VK_TAB);
    ASSERT_EQ(GetFocus(), form.Second.Handle());
    PressKey(form, VK_RETURN);
    EXPECT_EQ(form.clicks, std::vector<std::string>{"second"});
  }
}

}  // namespace
