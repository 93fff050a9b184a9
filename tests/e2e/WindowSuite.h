#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "WindowDriver.h"
#include "support/TempFolder.h"

// One running window for a whole suite, started in a work folder its suite
// fills first, so that a case costs no program start. Window describes the
// program:
//   static std::filesystem::path Program();
//   static constexpr const wchar_t* kClass;  // its main form's window class
//   static constexpr const char* kWho;       // "the exporter", for a failure
//   static void Fill(const TempFolder& work);
template <typename Window>
class WindowSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work = new TempFolder;
    Window::Fill(*work);
    program = new RunningProgram(Window::Program(), Window::kClass, work->Path());
  }
  static void TearDownTestSuite() {
    delete program;
    program = nullptr;
    delete work;
    work = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(program->Window(), nullptr) << Window::kWho << "'s window did not appear";
    ASSERT_TRUE(program->Running());
  }

  // The form's two edits, the first above the second.
  static HWND FirstEdit() { return program->Edit(0); }
  static HWND SecondEdit() { return program->Edit(1); }
  // Both edits filled in, then the button clicked: the boxes it showed.
  static std::vector<MessageBoxSeen> FillInAndClick(const std::wstring& first,
                                                    const std::wstring& second,
                                                    const std::wstring& button) {
    SetWindowTextOf(FirstEdit(), first);
    SetWindowTextOf(SecondEdit(), second);
    return program->ClickAndCollect(button);
  }

  static inline TempFolder* work = nullptr;
  static inline RunningProgram* program = nullptr;
};
