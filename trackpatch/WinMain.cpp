/*
 * Initializes the application, creates the main form and runs it. An exception that reaches
 * wWinMain is shown, and the exit code is still 0.
 */
#include <windows.h>

#include "Mossgate.h"
#include "common/LibraryException.h"
#include "common/win32/Application.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    Application().Initialize();
    Application().MainFormOnTaskBar = true;
    Application().CreateForm(FormMain);
    Application().Run();
  } catch (const LibraryException& exception) {
    Application().ShowException(exception);
  } catch (...) {
    Application().ShowException(LibraryException(L""));
  }
  return 0;
}
