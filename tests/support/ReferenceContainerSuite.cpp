/*
 * Builds the shared folder before the container, since ContainerPath() reads shared, and restores
 * that one container between tests instead of making a new folder for each.
 */
#include "ReferenceContainerSuite.h"

#include "support/ReferenceContainer.h"

namespace fs = std::filesystem;

std::unique_ptr<TempFolder> ReferenceContainerSuite::shared;

void ReferenceContainerSuite::SetUpTestSuite() {
  shared = std::make_unique<TempFolder>();
  WriteReferenceContainer(ContainerPath());
}

void ReferenceContainerSuite::TearDownTestSuite() { shared.reset(); }

void ReferenceContainerSuite::TearDown() {
  if (touched) {
    WriteReferenceContainer(ContainerPath());
    fs::remove(shared->Path() / "BGMLink.g1l.journal");
  }
}

fs::path ReferenceContainerSuite::ContainerPath() { return shared->Path() / "BGMLink.g1l"; }

fs::path ReferenceContainerSuite::CopyOfReference(const fs::path& path) {
  fs::create_directories(path.parent_path());
  // copy_file without options throws when path already exists, so each target can be used once.
  fs::copy_file(ContainerPath(), path);
  return path;
}
