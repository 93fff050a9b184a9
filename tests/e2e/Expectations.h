#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "WindowDriver.h"

// One control as a form's table gives it.
struct ControlRow {
  std::wstring className;
  int left, top, width, height;
  std::wstring caption;
};

// A main window: title, client size, fixed single frame with system menu and
// minimise box only, not owned (it has the taskbar button), centred on the
// screen, and its controls in tab order with their places, captions and tab
// stops, no button being the default one.
void ExpectMainWindow(HWND window, const std::wstring& title, int clientWidth, int clientHeight,
                      const std::vector<ControlRow>& controls);

// A box with one OK button and no icon, owned by owner.
MessageBoxSeen Box(const std::wstring& text, const std::wstring& title, HWND owner);

void ExpectBoxes(const std::vector<MessageBoxSeen>& shown, const std::vector<MessageBoxSeen>& want,
                 const std::string& situation);

// The application's exception display: the text, the program's title, the
// error icon, one OK button, owned by the main window.
void ExpectExceptionDisplay(const std::vector<MessageBoxSeen>& shown, const std::wstring& text,
                            const std::wstring& title, HWND owner);
