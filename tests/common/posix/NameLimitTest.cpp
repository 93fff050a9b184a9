#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/FileSystem.h"
#include "support/TempFolder.h"

// A last name fits up to the folder's limit itself, counted in bytes.

namespace {

TEST(NameLimit, ANameFitsUpToExactlyTheFoldersLimit) {
  TempFolder work;
  const long limit = pathconf(work.Path().c_str(), _PC_NAME_MAX);
  if (limit <= 0 || limit > 4096) {
    GTEST_SKIP() << "no limit on a name here";
  }
  const auto most = static_cast<std::size_t>(limit);
  const struct {
    std::wstring name;
    bool fits;
  } cases[] = {
      {std::wstring(most - 1, L'n'), true},
      {std::wstring(most, L'n'), true},
      {std::wstring(most + 1, L'n'), false},
      // Two bytes each in UTF-8: the limit is of bytes, not characters.
      {std::wstring(most / 2, L'\u00e9'), true},
      {std::wstring(most / 2 + 1, L'\u00e9'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    const std::wstring path = work.Text() + L"/" + c.name;
    const SystemCallResult fits = PlatformFileSystem().CheckNameFits(path);
    EXPECT_EQ(fits.Failed(), !c.fits);
    if (!c.fits) {
      EXPECT_EQ(fits.ErrorCode(), static_cast<SystemErrorCode>(ENAMETOOLONG));
    }
    // The file system agrees.
    NativeHandle file = 0;
    const SystemCallResult created = PlatformFileSystem().CreateNew(path, file);
    EXPECT_EQ(created.Failed(), !c.fits);
    if (!created.Failed()) {
      PlatformFileSystem().CloseFile(file);
      EXPECT_FALSE(PlatformFileSystem().RemoveFile(path).Failed());
    }
  }
}

}  // namespace
