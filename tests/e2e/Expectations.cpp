/*
 * Compares what a test saw on screen with what it wants: message boxes that were collected, or a
 * live main window. Box builds a wanted entry and ExpectBoxes matches a list of them in order,
 * while the exception display has its own check because it carries an icon. Counts are asserted
 * before elements are indexed; the remaining checks go on after a mismatch, so one run reports
 * them all.
 */
#include "Expectations.h"

#include <gtest/gtest.h>

// The icon fields stay as constructed, because ExpectBoxes does not compare them.
MessageBoxSeen Box(const std::wstring& text, const std::wstring& title, HWND owner) {
  MessageBoxSeen box;
  box.text = text;
  box.title = title;
  box.buttons = {L"OK"};
  box.owner = owner;
  return box;
}

void ExpectBoxes(const std::vector<MessageBoxSeen>& shown, const std::vector<MessageBoxSeen>& want,
                 const std::string& situation) {
  // A wrong count ends this function only; the calling test goes on.
  ASSERT_EQ(shown.size(), want.size()) << situation;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(shown[i].text, want[i].text) << situation;
    EXPECT_EQ(shown[i].title, want[i].title) << situation;
    EXPECT_EQ(shown[i].buttons, want[i].buttons) << situation;
    EXPECT_EQ(shown[i].owner, want[i].owner) << situation;
    // Checked on the shown box alone, so a box with an icon fails whatever want says about it.
    EXPECT_FALSE(shown[i].anyIcon) << situation;
  }
}

void ExpectExceptionDisplay(const std::vector<MessageBoxSeen>& shown, const std::wstring& text,
                            const std::wstring& title, HWND owner) {
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, text);
  EXPECT_EQ(shown[0].title, title);
  // Icon handles differ between processes, so only the icon's presence shows.
  EXPECT_TRUE(shown[0].anyIcon);
  EXPECT_EQ(shown[0].buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_EQ(shown[0].owner, owner);
}

void ExpectMainWindow(HWND window, const std::wstring& title, int clientWidth, int clientHeight,
                      const std::vector<ControlRow>& table) {
  EXPECT_EQ(WindowText(window), title);
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, clientWidth);
  EXPECT_EQ(client.bottom, clientHeight);

  const LONG style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME) << "the frame must not be resizable";
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr) << "the main window owns the taskbar button";

  RECT frame;
  GetWindowRect(window, &frame);
  // One pixel of tolerance covers the halving of odd sizes. A frame 515 wide on a screen of 1920
  // starts at 702 and ends at 1217; its middle comes out as 959, the screen's as 960.
  EXPECT_NEAR((frame.left + frame.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((frame.top + frame.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);

  const std::vector<HWND> controls = Children(window);
  // Position in the child list is matched with position in the table, so an extra or missing
  // control stops the check here.
  ASSERT_EQ(controls.size(), table.size());
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const RECT rect = ChildRect(controls[i]);
    EXPECT_EQ(ClassName(controls[i]), table[i].className) << "control " << i;
    EXPECT_EQ(rect.left, table[i].left) << "control " << i;
    EXPECT_EQ(rect.top, table[i].top) << "control " << i;
    EXPECT_EQ(rect.right - rect.left, table[i].width) << "control " << i;
    EXPECT_EQ(rect.bottom - rect.top, table[i].height) << "control " << i;
    EXPECT_EQ(WindowText(controls[i]), table[i].caption) << "control " << i;
    const LONG controlStyle = GetWindowLongW(controls[i], GWL_STYLE);
    EXPECT_TRUE(controlStyle & WS_TABSTOP) << "control " << i;
    if (table[i].className == L"Button") {
      // The button type is a number in the low bits, not a set of flags, so it is masked out and
      // compared whole.
      EXPECT_NE(controlStyle & BS_TYPEMASK, BS_DEFPUSHBUTTON) << "no default button";
    }
  }
}
