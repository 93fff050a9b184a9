#pragma once

#include <windows.h>

// Takes and handles one message of the thread, with dialog-style keyboard
// navigation (Tab, Enter, Esc) in dialog. False once the loop is to end; the
// quit is posted again so that an outer loop ends too.
bool ProcessMessage(HWND dialog);
