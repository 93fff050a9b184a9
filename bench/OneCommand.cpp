// Runs one export or one import on files the benchmarks made, so that its
// peak memory can be measured on its own.
//   one_command export CONTAINER FOLDER
//   one_command import CONTAINER FOLDER
#include <iostream>
#include <string>

#include "GeneratedContainer.h"
#include "tests/support/WindowPathFileSystem.h"
#include "trackpatch/ImportMessageBoxes.h"
#include "tracksplit/ExportMessageBoxes.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: one_command export|import CONTAINER FOLDER\n";
    return 2;
  }
  const std::string command = argv[1];
  const std::wstring container = PathText(argv[2]);
  const std::wstring folder = PathText(argv[3]);
  CountingMessageOwner owner;
  if (command == "export") {
    ExportContainer(WindowPathFileSystem(), owner, container, [&] { return folder; });
  } else if (command == "import") {
    ImportContainer(WindowPathFileSystem(), owner, container, [&] { return folder; });
  } else {
    std::cerr << "unknown command " << command << "\n";
    return 2;
  }
  if (owner.shown > 0) {
    std::cerr << command << " reported " << owner.shown << " failure(s)\n";
    return 1;
  }
  return 0;
}
