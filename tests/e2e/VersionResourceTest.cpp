/*
 * Checks the version information inside the built executables against kTrackkitVersion.
 * VersionResource copies a program's resource into a buffer once, and its lookups then search that
 * buffer, so a test has to see Loaded() succeed before it asks for values. One test compares the
 * numeric fields and the Chinese and English string tables of each program; the other runs
 * trackcli and compares what it prints. Both rely on ProgramPaths() having the order of kPrograms.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramPaths.h"
#include "common/Version.h"
#include "support/TempFolder.h"
#include "trackcli/RunProgram.h"

namespace {

// The version resource of an executable, read the way the file properties
// dialog reads it.
class VersionResource {
 public:
  explicit VersionResource(const std::filesystem::path& program) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    data_.resize(size);
    // A size of 0 means there is no readable version resource; the && then skips the load and
    // loaded_ stays false.
    loaded_ = size != 0 && GetFileVersionInfoW(program.c_str(), 0, size, data_.data());
  }

  bool Loaded() const { return loaded_; }

  // The result points into data_, so it must not outlive this object. A block shorter than the
  // structure is refused, not read past its end.
  const VS_FIXEDFILEINFO* Fixed() {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data_.data(), L"\\", &value, &length) ||
        length < sizeof(VS_FIXEDFILEINFO)) {
      return nullptr;
    }
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }

  // Language and code page of each string table, as "080404b0".
  std::vector<std::wstring> Translations() {
    void* value = nullptr;
    UINT length = 0;
    std::vector<std::wstring> found;
    if (!VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", &value, &length)) {
      return found;
    }
    const auto* words = static_cast<const WORD*>(value);
    // length counts bytes and each translation takes two WORDs: 8 bytes are 4 words, read at index
    // 0 and 2. Testing index + 1 ignores an odd word at the end.
    for (UINT index = 0; index + 1 < length / sizeof(WORD); index += 2) {
      // Eight hex digits and the terminator: 0x0804 with 0x04b0 gives "080404b0".
      wchar_t block[9];
      std::swprintf(block, 9, L"%04x%04x", words[index], words[index + 1]);
      found.push_back(block);
    }
    return found;
  }

  // block has the form that Translations() returns. A missing value becomes "(none)", so the
  // comparison fails with readable text instead of touching a null pointer.
  std::wstring String(const std::wstring& block, const std::wstring& name) {
    const std::wstring query = L"\\StringFileInfo\\" + block + L"\\" + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data_.data(), query.c_str(), &value, &length) || length == 0) {
      return L"(none)";
    }
    return static_cast<const wchar_t*>(value);
  }

 private:
  std::vector<BYTE> data_;
  bool loaded_ = false;
};

struct Version {
  unsigned major = 0, minor = 0, patch = 0;
};

Version ProjectVersion() {
  Version version;
  // EXPECT, because ASSERT can only be used in functions returning void. Parts that do not parse
  // stay 0.
  EXPECT_EQ(
      std::swscanf(kTrackkitVersion, L"%u.%u.%u", &version.major, &version.minor, &version.patch),
      3);
  return version;
}

// Every program, in the order of the test's arguments, with what its
// properties say it does.
struct ProgramFacts {
  std::wstring file;
  std::wstring descriptionZh, descriptionEn;
};
const ProgramFacts kPrograms[] = {
    {L"tracksplit.exe", L"导出 BGMLink.g1l 的背景音乐为 kvs 文件",
     L"Exports the background music of BGMLink.g1l as kvs files"},
    {L"trackpatch.exe", L"将 kvs 文件导入 BGMLink.g1l", L"Imports kvs files into BGMLink.g1l"},
    {L"trackcli.exe", L"BGMLink.g1l 导出与导入的命令行工具",
     L"Command-line export and import for BGMLink.g1l"},
};

TEST(VersionResource, EveryProgramCarriesTheProjectVersionInChineseAndEnglish) {
  // Guards the indexing of ProgramPaths() in the loop.
  ASSERT_EQ(ProgramPaths().size(), std::size(kPrograms));
  const Version version = ProjectVersion();
  // Each DWORD packs two 16-bit parts: a version 1.2.3 would give 0x00010002 and 0x00030000, with
  // the fourth part 0.
  const DWORD mostSignificant = (DWORD{version.major} << 16) | version.minor;
  const DWORD leastSignificant = DWORD{version.patch} << 16;
  for (std::size_t index = 0; index < std::size(kPrograms); ++index) {
    const ProgramFacts& program = kPrograms[index];
    const std::filesystem::path& path = ProgramPaths()[index];
    SCOPED_TRACE(path.string());
    ASSERT_EQ(path.filename().wstring(), program.file);
    VersionResource resource(path);
    ASSERT_TRUE(resource.Loaded()) << "no version resource";

    const VS_FIXEDFILEINFO* fixed = resource.Fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, mostSignificant);
    EXPECT_EQ(fixed->dwFileVersionLS, leastSignificant);
    EXPECT_EQ(fixed->dwProductVersionMS, mostSignificant);
    EXPECT_EQ(fixed->dwProductVersionLS, leastSignificant);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    EXPECT_EQ(resource.Translations(), (std::vector<std::wstring>{L"080404b0", L"040904b0"}));
    const struct {
      std::wstring block, description;
    } tables[] = {{L"080404b0", program.descriptionZh}, {L"040904b0", program.descriptionEn}};
    for (const auto& table : tables) {
      // Copying wide characters to narrow ones works here because the block names are ASCII hex
      // digits.
      SCOPED_TRACE(std::string(table.block.begin(), table.block.end()));
      EXPECT_EQ(resource.String(table.block, L"FileDescription"), table.description);
      EXPECT_EQ(resource.String(table.block, L"FileVersion"), kTrackkitVersion);
      EXPECT_EQ(resource.String(table.block, L"ProductVersion"), kTrackkitVersion);
      EXPECT_EQ(resource.String(table.block, L"ProductName"), L"trackkit");
      EXPECT_EQ(resource.String(table.block, L"OriginalFilename"), program.file);
      EXPECT_EQ(resource.String(table.block, L"InternalName"), path.stem().wstring());
    }
  }
}

TEST(VersionResource, TrackcliPrintsTheSameVersion) {
  ASSERT_EQ(ProgramPaths().size(), std::size(kPrograms));
  TempFolder scratch;
  const ProgramRun run = RunProgram(ProgramPaths()[2], {L"--version"}, scratch.Path());
  EXPECT_EQ(run.exitCode, 0);
  const std::wstring version = kTrackkitVersion;
  std::string out = run.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
    out.pop_back();
  }
  // The version, then the journal formats it writes and reads.
  const std::string expected = "trackcli " + std::string(version.begin(), version.end()) + " (";
  EXPECT_EQ(out.substr(0, expected.size()), expected) << out;
}

}  // namespace
