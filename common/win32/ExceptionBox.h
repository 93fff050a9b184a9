#pragma once

#include <windows.h>

#include <functional>

#include "../LibraryException.h"

// The application's exception display: the error box with the exception's
// text and the program's title, owned by owner.
void ShowException(HWND owner, const LibraryException& exception);

// Runs handler to its end. A LibraryException that leaves it is shown with
// the exception display; anything else is shown as one with an empty
// message. The owner is asked only then, since the window it names may come
// or go while the handler runs.
void RunHandler(const std::function<void()>& handler, const std::function<HWND()>& owner);
