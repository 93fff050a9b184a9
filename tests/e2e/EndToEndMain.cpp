#include <gtest/gtest.h>

#include "ProgramPaths.h"

// The programs under test come as arguments after GoogleTest's own:
// tracksplit.exe first, then trackpatch.exe when it is built.
int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    ProgramPaths().push_back(argv[i]);
  }
  return RUN_ALL_TESTS();
}
