#include "../PlatformTestSupport.h"

#include <windows.h>

#include <string>

namespace {

class HandleHolder final : public ExclusiveHolder {
 public:
  explicit HandleHolder(const std::filesystem::path& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HandleHolder() override {
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
  }

 private:
  HANDLE handle_;
};

// Under Wine a Unix program can be started like a Windows one; that is the
// only way to make a file that root may not write to (file attributes and
// ACLs do not stop root there). On Windows itself there is no such helper.
using UnixFileNameFunction = char* (*)(const wchar_t*);

std::string UnixFileName(const std::filesystem::path& path) {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto convert = reinterpret_cast<UnixFileNameFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
  if (convert == nullptr) {
    return {};
  }
  char* name = convert(path.c_str());
  if (name == nullptr) {
    return {};
  }
  std::string result(name);
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// A folder is writable when a new file can be made in it.
bool OpensForWriting(const std::filesystem::path& path) {
  if (std::filesystem::is_directory(path)) {
    const std::filesystem::path probe = path / L"write-probe";
    const HANDLE made = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (made == INVALID_HANDLE_VALUE) {
      return false;
    }
    CloseHandle(made);
    return true;
  }
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(handle);
  return true;
}

// Wine starts a Unix program detached, with no exit code to wait for, so the
// effect is watched for instead.
bool RunChattr(const wchar_t* flag, const std::filesystem::path& path, bool writableAfter) {
  const std::string unixName = UnixFileName(path);
  if (unixName.empty()) {
    return false;
  }
  std::wstring command = std::wstring(L"/usr/bin/chattr ") + flag + L" \"" +
                         std::filesystem::path(unixName).wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (OpensForWriting(path) == writableAfter) {
      return true;
    }
    Sleep(25);
  }
  return false;
}

class ChattrImmutable final : public ImmutableFile {
 public:
  explicit ChattrImmutable(std::filesystem::path path) : path_(std::move(path)) {}
  ~ChattrImmutable() override { RunChattr(L"-i", path_, true); }

 private:
  std::filesystem::path path_;
};

}  // namespace

const PlatformErrorCodes& ErrorCodes() {
  static const PlatformErrorCodes codes{
      ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_SHARING_VIOLATION, ERROR_FILE_INVALID,
      ERROR_ALREADY_EXISTS, ERROR_PATH_NOT_FOUND, ERROR_INVALID_HANDLE,    ERROR_HANDLE_EOF};
  return codes;
}

std::unique_ptr<ExclusiveHolder> HoldExclusively(const std::filesystem::path& path) {
  return std::make_unique<HandleHolder>(path);
}

std::unique_ptr<ImmutableFile> MakeImmutable(const std::filesystem::path& path) {
  if (!RunChattr(L"+i", path, false)) {
    return nullptr;
  }
  return std::make_unique<ChattrImmutable>(path);
}
