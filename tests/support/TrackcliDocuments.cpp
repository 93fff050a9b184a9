#include "TrackcliDocuments.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

std::filesystem::path DocumentsFolder() {
  const char* named = std::getenv("TRACKKIT_JSON_DOCUMENTS");
  return named != nullptr && *named != '\0' ? std::filesystem::path(named)
                                            : std::filesystem::path(TRACKKIT_JSON_DOCUMENTS);
}

// Suite.Test, as a file name: parameterised names hold slashes.
std::string TestName() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test == nullptr ? "outside-a-test"
                                     : std::string(test->test_suite_name()) + "." + test->name();
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':') {
      c = '_';
    }
  }
  return name;
}

// Two processes may keep documents of one test at once (a test run by two
// test presets, a repeated run): each names its own.
const std::string& ProcessToken() {
  static const std::string token = std::to_string(std::random_device()());
  return token;
}

}  // namespace

const std::string& KeptForSchemaCheck(const std::string& document) {
  static std::atomic<unsigned> kept{0};
  const std::filesystem::path folder = DocumentsFolder();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::filesystem::path file =
      folder / (TestName() + "-" + ProcessToken() + "-" + std::to_string(++kept) + ".json");
  std::ofstream out(file, std::ios::binary);
  out << document;
  out.close();
  if (!out) {
    ADD_FAILURE() << "could not keep the document for the schema check in " << file.string();
  }
  return document;
}
