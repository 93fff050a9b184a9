/*
 * Hands FormMain0 to RunMainForm, whose result becomes the exit code.
 */
#include <windows.h>

#include "FormMain.h"
#include "common/win32/Application.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return RunMainForm(FormMain0); }
