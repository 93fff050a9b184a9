#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "common/FileSystem.h"
#include "common/win32/AllBytes.h"
#include "common/win32/IdentityOf.h"

namespace {

SystemCallResult LastError() { return SystemCallResult::Failure(GetLastError()); }

SystemCallResult Result(BOOL succeeded) {
  return succeeded ? SystemCallResult::Success() : LastError();
}

HANDLE ToHandle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }

NativeHandle FromHandle(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

bool OpensForWriting(AccessProfile profile) {
  return profile == AccessProfile::PatchInPlace || profile == AccessProfile::CheckBeforePatch;
}

bool ChangesReachTheFile(AccessProfile profile) { return profile == AccessProfile::PatchInPlace; }

SystemCallResult Create(const std::wstring& path, DWORD access, DWORD disposition,
                        NativeHandle& file) {
  const HANDLE handle =
      CreateFileW(path.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return LastError();
  }
  file = FromHandle(handle);
  return SystemCallResult::Success();
}

// A security descriptor GetSecurityInfo allocated, and the owner SID in it.
struct OwnerOf {
  PSID owner = nullptr;
  std::unique_ptr<void, decltype(&LocalFree)> descriptor{nullptr, &LocalFree};
};

SystemCallResult QueryOwnerSid(HANDLE handle, OwnerOf& of) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD got = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &of.owner,
                                    nullptr, nullptr, nullptr, &descriptor);
  if (got != ERROR_SUCCESS) {
    return SystemCallResult::Failure(got);
  }
  of.descriptor.reset(descriptor);
  return SystemCallResult::Success();
}

// One of the process token's SIDs (TokenUser, TokenOwner: an elevated
// process gives new files to the Administrators group) equals sid.
bool TokenHasSid(HANDLE token, TOKEN_INFORMATION_CLASS kind, PSID sid) {
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  if (size == 0) {
    return false;
  }
  std::vector<std::byte> room(size);
  if (!GetTokenInformation(token, kind, room.data(), size, &size)) {
    return false;
  }
  const PSID held = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(room.data())->User.Sid
                                      : reinterpret_cast<TOKEN_OWNER*>(room.data())->Owner;
  return EqualSid(held, sid) != FALSE;
}

// "DOMAIN\user (S-1-5-21-…)"; the SID alone for an account no longer known.
std::wstring AccountName(PSID sid) {
  std::wstring text;
  LPWSTR string = nullptr;
  if (ConvertSidToStringSidW(sid, &string)) {
    text = string;
    LocalFree(string);
  }
  wchar_t name[256] = {};
  wchar_t domain[256] = {};
  DWORD nameSize = 256;
  DWORD domainSize = 256;
  SID_NAME_USE use{};
  if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
    return text;
  }
  return (domain[0] != L'\0' ? std::wstring(domain) + L"\\" : std::wstring()) + name + L" (" +
         text + L")";
}

// The handle's final path, in its DOS form: long names, the case stored,
// whatever spelling opened it.
SystemCallResult FinalPath(HANDLE handle, std::wstring& path) {
  std::wstring name(MAX_PATH, L'\0');
  DWORD length = 0;
  for (;;) {
    length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      return LastError();
    }
    if (length < name.size()) {
      break;
    }
    name.resize(length + 1);
  }
  name.resize(length);
  // It comes back as "\\?\C:\..." or "\\?\UNC\server\..."; the prefix stays
  // only where the short form would be too long to open.
  if (name.rfind(L"\\\\?\\UNC\\", 0) == 0 && name.size() - 6 < MAX_PATH) {
    name = L"\\\\" + name.substr(8);
  } else if (name.rfind(L"\\\\?\\", 0) == 0 && name.size() - 4 < MAX_PATH) {
    name = name.substr(4);
  }
  path = name;
  return SystemCallResult::Success();
}

// The file layer over the Windows file and memory-mapping functions.
class Win32FileSystem final : public FileSystem {
 public:
  SystemCallResult OpenExisting(const std::wstring& path, AccessProfile profile,
                                NativeHandle& file) override {
    const DWORD access = OpensForWriting(profile) ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    return Create(path, access, OPEN_EXISTING, file);
  }

  SystemCallResult QuerySize(NativeHandle file, std::uint64_t& size) override {
    LONG high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(ToHandle(file), 0, &high, FILE_END);
    if (low == INVALID_SET_FILE_POINTER) {
      const DWORD error = GetLastError();
      if (error != NO_ERROR) {
        return SystemCallResult::Failure(error);
      }
    }
    size = (static_cast<std::uint64_t>(static_cast<DWORD>(high)) << 32) | low;
    return SystemCallResult::Success();
  }

  SystemCallResult CreateMapping(NativeHandle file, AccessProfile profile,
                                 NativeHandle& mapping) override {
    const DWORD protection = ChangesReachTheFile(profile) ? PAGE_READWRITE : PAGE_WRITECOPY;
    const HANDLE handle = CreateFileMappingW(ToHandle(file), nullptr, protection, 0, 0, nullptr);
    if (handle == nullptr) {
      return LastError();
    }
    mapping = FromHandle(handle);
    return SystemCallResult::Success();
  }

  SystemCallResult MapView(NativeHandle mapping, AccessProfile profile, std::byte*& view) override {
    const DWORD access = ChangesReachTheFile(profile) ? FILE_MAP_WRITE : FILE_MAP_COPY;
    void* address = MapViewOfFile(ToHandle(mapping), access, 0, 0, 0);
    if (address == nullptr) {
      return LastError();
    }
    view = static_cast<std::byte*>(address);
    return SystemCallResult::Success();
  }

  SystemCallResult FlushView(std::byte* view, std::size_t size) override {
    return Result(FlushViewOfFile(view, size));
  }

  void UnmapView(std::byte* view, std::size_t /*size*/) override { UnmapViewOfFile(view); }

  // Nothing to gain here: a first write maps a page writable at once.
  void ForgetViewPages(std::byte* /*view*/, std::size_t /*size*/) override {}

  void CloseMapping(NativeHandle mapping) override { CloseHandle(ToHandle(mapping)); }

  SystemCallResult CloseFile(NativeHandle file) override {
    return Result(CloseHandle(ToHandle(file)));
  }

  SystemCallResult CreateOutput(const std::wstring& path, NativeHandle& file) override {
    return Create(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, file);
  }

  // A disk that fills up returns TRUE having written less; writing the rest
  // then yields the real error code.
  SystemCallResult Write(NativeHandle file, const std::byte* data, std::size_t size) override {
    return WriteAllBytes(ToHandle(file), data, size);
  }

  SystemCallResult WriteAt(NativeHandle file, std::uint64_t offset, const std::byte* data,
                           std::size_t size) override {
    return WriteAllBytesAt(ToHandle(file), offset, data, size);
  }

  SystemCallResult ReadAt(NativeHandle file, std::uint64_t offset, std::byte* data,
                          std::size_t size) override {
    return ReadAllBytesAt(ToHandle(file), offset, data, size);
  }

  SystemCallResult CreateNew(const std::wstring& path, NativeHandle& file) override {
    return Create(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, file);
  }

  SystemCallResult FlushFile(NativeHandle file) override {
    return Result(FlushFileBuffers(ToHandle(file)));
  }

  SystemCallResult RemoveFile(const std::wstring& path) override {
    return Result(DeleteFileW(path.c_str()));
  }

  // A mapped write that finds no space fails as an in-page error the caller
  // sees anyway; there is no reservation to make first.
  SystemCallResult Allocate(NativeHandle /*file*/, std::uint64_t /*offset*/,
                            std::uint64_t /*length*/) override {
    return SystemCallResult::Success();
  }

  SystemCallResult RenameNoReplace(const std::wstring& from, const std::wstring& to) override {
    return Result(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH));
  }

  // NTFS keeps its folder entries in its journal, and Windows has no folder
  // flush that works on every file system.
  SystemCallResult FlushFolder(const std::wstring& /*folderPath*/) override {
    return SystemCallResult::Success();
  }

  SystemCallResult QueryKind(const std::wstring& path, FileKind& kind) override {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return LastError();
    }
    kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Directory
           : (attributes & FILE_ATTRIBUTE_DEVICE) != 0  ? FileKind::Other
                                                        : FileKind::Regular;
    return SystemCallResult::Success();
  }

  SystemCallResult ResolveLinks(const std::wstring& path, std::wstring& resolved) override {
    // No access asked for: it opens what others hold unshared.
    const HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return LastError();
    }
    const SystemCallResult got = FinalPath(handle, resolved);
    CloseHandle(handle);
    return got;
  }

  SystemCallResult QueryIdentity(NativeHandle file, FileIdentity& identity) override {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(ToHandle(file), &information)) {
      return LastError();
    }
    std::wstring path;
    if (const SystemCallResult got = FinalPath(ToHandle(file), path); got.Failed()) {
      return got;
    }
    identity = IdentityOf(information);
    identity.path = path;
    return SystemCallResult::Success();
  }

  SystemCallResult QueryOwner(NativeHandle file, NativeHandle reference,
                              FileOwner& owner) override {
    OwnerOf its;
    OwnerOf other;
    if (const SystemCallResult got = QueryOwnerSid(ToHandle(file), its); got.Failed()) {
      return got;
    }
    if (const SystemCallResult got = QueryOwnerSid(ToHandle(reference), other); got.Failed()) {
      return got;
    }
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      return LastError();
    }
    owner.isThisUser =
        TokenHasSid(token, TokenUser, its.owner) || TokenHasSid(token, TokenOwner, its.owner);
    CloseHandle(token);
    owner.name = AccountName(its.owner);
    owner.ownsReference = EqualSid(its.owner, other.owner) != FALSE;
    owner.isAdministrator = IsWellKnownSid(its.owner, WinLocalSystemSid) != FALSE ||
                            IsWellKnownSid(its.owner, WinBuiltinAdministratorsSid) != FALSE;
    owner.othersMayWrite = false;
    return SystemCallResult::Success();
  }

  SystemCallResult QueryPathIdentity(const std::wstring& path, FileIdentity& identity) override {
    // No access asked for: it opens what others hold unshared, folders too.
    const HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return LastError();
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const SystemCallResult got = Result(GetFileInformationByHandle(handle, &information));
    CloseHandle(handle);
    if (got.Failed()) {
      return got;
    }
    identity = IdentityOf(information);
    return SystemCallResult::Success();
  }
  SystemCallResult QueryFreeSpace(const std::wstring& folderPath, std::uint64_t& bytes) override {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(folderPath.c_str(), &available, nullptr, nullptr)) {
      return LastError();
    }
    bytes = available.QuadPart;
    return SystemCallResult::Success();
  }

  // DeleteFileW opens the file for DELETE, which its own ACL or its folder's
  // FILE_DELETE_CHILD grants, and refuses a read-only file: the same open
  // asks the same question and deletes nothing.
  SystemCallResult CheckRemovable(const std::wstring& path) override {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return LastError();
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return SystemCallResult::Failure(ERROR_ACCESS_DENIED);
    }
    const HANDLE handle =
        CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return LastError();
    }
    CloseHandle(handle);
    return SystemCallResult::Success();
  }

  // 255 UTF-16 units a name, on every file system Windows writes.
  SystemCallResult CheckNameFits(const std::wstring& path) override {
    const std::size_t separator = path.find_last_of(L"\\/");
    const std::size_t length =
        separator == std::wstring::npos ? path.size() : path.size() - separator - 1;
    return length > 255 ? SystemCallResult::Failure(ERROR_FILENAME_EXCED_RANGE)
                        : SystemCallResult::Success();
  }
};

}  // namespace

FileSystem& PlatformFileSystem() {
  static Win32FileSystem fileSystem;
  return fileSystem;
}

wchar_t FolderSeparator() { return L'\\'; }

std::wstring FolderOfFile(const std::wstring& filePath) {
  const std::size_t separator = filePath.find_last_of(L"\\/");
  if (separator == std::wstring::npos) {
    return L".";
  }
  // "C:\x" lies in "C:\", not in "C:", which is the drive's current folder.
  const bool root = separator == 0 || filePath[separator - 1] == L':';
  return filePath.substr(0, root ? separator + 1 : separator);
}

std::wstring NameInFolder(const std::wstring& filePath) {
  const std::size_t separator = filePath.find_last_of(L"\\/:");
  return separator == std::wstring::npos ? filePath : filePath.substr(separator + 1);
}
