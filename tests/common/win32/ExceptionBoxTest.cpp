/*
 * Checks how RunHandler deals with what a handler throws and with a handler that ends normally.
 * The box blocks the thread that shows it, so BoxShownBy starts a watcher thread first, calls
 * RunHandler on the test's thread and joins the watcher before using the result. The table test
 * feeds it four throwing handlers over one owner form.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/LibraryException.h"
#include "common/win32/ExceptionBox.h"
#include "common/win32/Form.h"
#include "e2e/WindowDriver.h"

namespace {

class OwnerForm : public TForm {
 protected:
  FormDescription Describe() override { return {L"TOwnerForm", L"owner", 200, 80, {}}; }
};

// Runs handler and returns the one box it showed over owner, read and
// dismissed from another thread while the box's own loop runs.
MessageBoxSeen BoxShownBy(const std::function<void()>& handler, HWND owner) {
  MessageBoxSeen seen;
  bool found = false;
  std::thread watcher([&] {
    if (const HWND box = WaitForOwnedWindow(owner, L"#32770")) {
      seen = ReadMessageBox(box);
      found = true;
      DismissMessageBox(box);
    }
  });
  RunHandler(handler, [owner] { return owner; });
  watcher.join();
  // The watcher wrote seen and found, and the join above makes both complete here. With no box,
  // seen goes back as constructed.
  EXPECT_TRUE(found) << "no box was shown";
  return seen;
}

TEST(RunHandler, ShowsWhatLeavesTheHandlerInTheErrorBoxOverTheOwner) {
  OwnerForm form;
  // Not created as the main window, so that destroying it posts no quit to this thread.
  ASSERT_TRUE(form.Create(nullptr, false));
  const struct {
    const char* thrown;
    std::function<void()> handler;
    // Empty for the last two rows: the "lost" of the runtime_error is not shown.
    std::wstring text;
  } cases[] = {
      {"range error", [] { throw RangeError(); }, L"Range check error."},
      {"library exception ending in a full stop", [] { throw LibraryException(L"Stop."); },
       L"Stop."},
      {"other exception", [] { throw std::runtime_error("lost"); }, L""},
      {"not an exception", [] { throw 42; }, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thrown);
    const MessageBoxSeen seen = BoxShownBy(c.handler, form.Handle());
    EXPECT_EQ(seen.text, c.text);
    EXPECT_EQ(seen.title, L"window_library_tests");
    EXPECT_TRUE(seen.errorIcon);
    EXPECT_EQ(seen.buttons, std::vector<std::wstring>{L"OK"});
    EXPECT_EQ(seen.owner, form.Handle());
  }
}

TEST(RunHandler, RunsTheHandlerToItsEnd) {
  std::vector<int> steps;
  // Nothing is thrown, so no box needs an owner and null will do.
  RunHandler([&] { steps = {1, 2}; }, [] { return static_cast<HWND>(nullptr); });
  EXPECT_EQ(steps, (std::vector<int>{1, 2}));
}

}  // namespace
