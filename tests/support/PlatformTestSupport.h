#pragma once

#include <filesystem>
#include <memory>

#include "common/SystemCallResult.h"

// The codes the platform gives for the failures the tests provoke for real.
struct PlatformErrorCodes {
  SystemErrorCode fileNotFound;
  SystemErrorCode pathNotFound;  // a missing folder, or an empty path
  SystemErrorCode sharingViolation;
  SystemErrorCode emptyFileMapping;
  SystemErrorCode fileExists;             // a new name that is taken
  SystemErrorCode underAFile;             // a path that goes on below a file
  SystemErrorCode missingStandardStream;  // a write to a stream the process was started without
  SystemErrorCode shortRead;              // a positioned read past the file's end
};
const PlatformErrorCodes& ErrorCodes();

// Holds a file open the way another program would, denying others any access.
class ExclusiveHolder {
 public:
  virtual ~ExclusiveHolder() = default;
};
std::unique_ptr<ExclusiveHolder> HoldExclusively(const std::filesystem::path& path);

// Makes a file that even root cannot open for writing (chattr +i), and undoes
// it on destruction. Null where that is not possible here.
class ImmutableFile {
 public:
  virtual ~ImmutableFile() = default;
};
std::unique_ptr<ImmutableFile> MakeImmutable(const std::filesystem::path& path);
