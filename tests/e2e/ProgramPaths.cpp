/*
 * Keeps one list of program paths for the whole process.
 */
#include "ProgramPaths.h"

std::vector<std::filesystem::path>& ProgramPaths() {
  // Built on the first call, so it exists whenever it is used.
  static std::vector<std::filesystem::path> paths;
  return paths;
}
