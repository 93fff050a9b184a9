/*
 * Builds real windows from a small form description and checks them through the system's own
 * calls: places, texts, fonts, styles, focus and button presses. The tests run no message loop of
 * their own; PressKey posts a key to the focused window and Pump then handles the queue on the
 * same thread. Clicks are recorded in the form, in order, so a test can compare the whole
 * sequence. Keyboard tests must show the form and pump once before the focus can be relied on.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "common/win32/Form.h"
#include "common/win32/MessageLoop.h"
#include "e2e/WindowDriver.h"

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
                {&Edit, ControlKind::Edit, 8, 8, 200, 26, L"typed"},
                {&First, ControlKind::Button, 8, 40, 75, 25, L"one",
                 [this] { clicks.push_back("first"); }, roles_[0]},
                {&Second, ControlKind::Button, 90, 40, 75, 25, L"two",
                 [this] { clicks.push_back("second"); }, roles_[1]},
            }};
  }

 private:
  // Set by the constructor because Describe reads them while Create builds the form.
  ButtonRole roles_[2];
};

// Handles what has been posted so far, the way the message loop does.
void Pump(TForm& form) {
  // Puts at least one message in the queue, so ProcessMessage runs at least once even when nothing
  // else waits.
  PostMessageW(form.Handle(), WM_NULL, 0, 0);
  MSG peeked;
  // Peeking without removing leaves the message for ProcessMessage to take. It is entered only
  // while something waits, so it has no reason to block.
  while (PeekMessageW(&peeked, nullptr, 0, 0, PM_NOREMOVE)) {
    ProcessMessage(form.Handle());
  }
}

// Takes a quit that is waiting, so that the next test's loop runs. True if
// there was one.
bool TakeQuit() {
  MSG message;
  // The filter names WM_QUIT alone, so other waiting messages stay in the queue.
  return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
}

// Posts the key to whichever window of this thread has the focus and handles it before returning,
// so the caller can check the effect at once.
void PressKey(TForm& form, WPARAM key, bool shift = false) {
  BYTE keys[256];
  GetKeyboardState(keys);
  // A posted key does not change the key state, so Shift has to be set in the thread's table. The
  // high bit, 0x80, means the key is down.
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  SetKeyboardState(keys);
  PostMessageW(GetFocus(), WM_KEYDOWN, key, 0);
  Pump(form);
  // Released only after Pump, because Shift is looked up while the key message is handled. Left
  // down, it would turn the next Tab into Shift+Tab.
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
}

TEST(Form, IsBuiltFromItsDescription) {
  TestForm form(ButtonRole::None, ButtonRole::None);
  ASSERT_TRUE(form.Create(nullptr, false));
  RECT client;
  // A client rectangle starts at 0, 0, so right and bottom are the width and height.
  GetClientRect(form.Handle(), &client);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 120);
  EXPECT_EQ(WindowText(form.Handle()), L"test");

  // The child windows as the system holds them, in creation order.
  const struct {
    std::wstring windowClass;
    RECT place;
    std::wstring text;
  } expected[] = {
      {L"Edit", {8, 8, 208, 34}, L"typed"},
      {L"Button", {8, 40, 83, 65}, L"one"},
      {L"Button", {90, 40, 165, 65}, L"two"},
  };
  const std::vector<HWND> children = Children(form.Handle());
  // Stops the test on a different count, since the loop indexes expected by the child's position.
  ASSERT_EQ(children.size(), std::size(expected));
  for (std::size_t index = 0; index < children.size(); ++index) {
    SCOPED_TRACE(index);
    const auto& row = expected[index];
    const HWND child = children[index];
    EXPECT_EQ(ClassName(child), row.windowClass);
    const RECT place = ChildRect(child);
    EXPECT_EQ(place.left, row.place.left);
    EXPECT_EQ(place.top, row.place.top);
    EXPECT_EQ(place.right, row.place.right);
    EXPECT_EQ(place.bottom, row.place.bottom);
    EXPECT_EQ(WindowText(child), row.text);

    const auto font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
    LOGFONTW described{};
    // GetObjectW returns the number of bytes it filled in. A child without a font of its own fails
    // here, before the fields are compared.
    ASSERT_EQ(GetObjectW(font, sizeof described, &described), static_cast<int>(sizeof described));
    // A negative height asks for a character height of 15 pixels, not a cell height.
    EXPECT_EQ(described.lfHeight, -15);
    EXPECT_EQ(described.lfWeight, FW_NORMAL);
    EXPECT_EQ(described.lfCharSet, DEFAULT_CHARSET);
    EXPECT_STREQ(described.lfFaceName, L"Tahoma");
  }
  EXPECT_EQ(children[0], form.Edit.Handle());
  EXPECT_EQ(children[2], form.Second.Handle());
}

TEST(Form, OnlyTheMainWindowOwnsTheTaskbarButtonAndEndsTheLoop) {
  for (const bool mainWindow : {true, false}) {
    SCOPED_TRACE(mainWindow ? "main window" : "other window");
    {
      TestForm form(ButtonRole::None, ButtonRole::None);
      ASSERT_TRUE(form.Create(nullptr, mainWindow));
      EXPECT_EQ((GetWindowLongW(form.Handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0, mainWindow);
      // Creating the form must not post a quit. This also shows that the quit found below comes
      // from the form's end.
      ASSERT_FALSE(TakeQuit());
    }
    // The form was destroyed at the end of the block above. TakeQuit also removes the quit, so the
    // second round starts without one.
    EXPECT_EQ(TakeQuit(), mainWindow);
  }
}

TEST(Form, TabAndShiftTabFollowTheTableAndWrapAround) {
  TestForm form(ButtonRole::None, ButtonRole::None);
  ASSERT_TRUE(form.Create(nullptr, false));
  form.Show();
  SetForegroundWindow(form.Handle());
  Pump(form);
  // Both sequences below count from the edit, so a different start would make their results
  // meaningless.
  ASSERT_EQ(GetFocus(), form.Edit.Handle());
  const HWND forward[] = {form.First.Handle(), form.Second.Handle(), form.Edit.Handle()};
  for (HWND expected : forward) {
    PressKey(form, VK_TAB);
    EXPECT_EQ(GetFocus(), expected);
  }
  // The forward round ended in the edit again, so the first Shift+Tab has to wrap back to the
  // second button.
  const HWND backward[] = {form.Second.Handle(), form.First.Handle(), form.Edit.Handle()};
  for (HWND expected : backward) {
    PressKey(form, VK_TAB, true);
    EXPECT_EQ(GetFocus(), expected);
  }
}

TEST(Form, EnterAndEscPressOnlyButtonsWithThoseRoles) {
  const struct {
    ButtonRole first, second;
    // Without roles neither key clicks anything. With them, Enter presses the first button and Esc
    // the second, although the focus stays in the edit.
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
    // Two Tabs lead from the edit over the first button to the second.
    PressKey(form, VK_TAB);
    PressKey(form, VK_TAB);
    ASSERT_EQ(GetFocus(), form.Second.Handle());
    PressKey(form, VK_RETURN);
    // In the second round the first button is the default one and the second has the Cancel role,
    // yet Enter goes to the focused button.
    EXPECT_EQ(form.clicks, std::vector<std::string>{"second"});
  }
}

}  // namespace
