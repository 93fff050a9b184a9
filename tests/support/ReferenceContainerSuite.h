#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/TempFolder.h"

// Tests on the reference container. Writing one takes far longer than most
// tests, so the suite writes it once: its tests copy it, or patch it in
// place, and it is written again after every test that set touched.
class ReferenceContainerSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void TearDown() override;

  // BGMLink.g1l in shared.
  static std::filesystem::path ContainerPath();
  // A copy of the container at path, its folders made first: the reference,
  // unless this test has changed it.
  static std::filesystem::path CopyOfReference(const std::filesystem::path& path);

  // The suite's folder: its container and what a patch leaves beside it.
  static std::unique_ptr<TempFolder> shared;
  // The container may have changed; a journal beside it goes as well.
  bool touched = false;
};
