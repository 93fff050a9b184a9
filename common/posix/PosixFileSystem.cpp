#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/FileSystem.h"
#include "common/Utf8.h"
#include "common/posix/AllBytes.h"
#include "common/posix/IdentityOf.h"
#include "common/posix/StoredSpelling.h"

namespace {

SystemCallResult LastError() {
  return SystemCallResult::Failure(static_cast<SystemErrorCode>(errno));
}

SystemCallResult Result(int returned) {
  return returned == 0 ? SystemCallResult::Success() : LastError();
}

// What a mapping handle stands for: mmap maps straight from the descriptor.
struct PosixMapping {
  int descriptor;
  std::size_t size;
};

int ToDescriptor(NativeHandle file) { return static_cast<int>(file); }

bool OpensForWriting(AccessProfile profile) {
  return profile == AccessProfile::PatchInPlace || profile == AccessProfile::CheckBeforePatch;
}

bool ChangesReachTheFile(AccessProfile profile) { return profile == AccessProfile::PatchInPlace; }

// The path's bytes: UTF-8 of exactly the characters given, and a byte the
// file system gave that is no UTF-8 back as that byte. A NUL would cut the
// name short and any other invalid character would name another file, so
// both are refused.
bool ToPathBytes(const std::wstring& path, std::string& bytes) {
  if (path.find(L'\0') != std::wstring::npos) {
    return false;
  }
  return EncodeUtf8Escaped(path, bytes);
}

// The same, spelt as the folders' entries spell it, so that every call
// reaches a file on a case-blind file system through one inode. With
// followLast false a last name that is a link is the link itself.
bool ToStoredPathBytes(const std::wstring& path, std::string& bytes, bool followLast = true) {
  if (!ToPathBytes(path, bytes)) {
    return false;
  }
  bytes = StoredSpelling(bytes, followLast);
  return true;
}

// "nobody (65534)"; the number alone for a user the system has no name for.
std::wstring UserName(uid_t user) {
  const std::wstring number = std::to_wstring(user);
  std::vector<char> room(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(user, &entry, room.data(), room.size(), &found) != 0 || found == nullptr) {
    return L"user " + number;
  }
  return DecodeUtf8Escaping(found->pw_name) + L" (" + number + L")";
}

// The group is the user's own: their primary group, of their name, with no
// other members, as a umask of 002 expects (Debian's and Ubuntu's user
// private groups). Write permission for it gives no one else the file.
bool IsPrivateGroup(uid_t user, gid_t group) {
  std::vector<char> room(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(user, &entry, room.data(), room.size(), &found) != 0 || found == nullptr ||
      found->pw_gid != group) {
    return false;
  }
  const std::string name = found->pw_name;
  std::vector<char> groupRoom(16384);
  struct group groupEntry {};
  struct group* groupFound = nullptr;
  if (getgrgid_r(group, &groupEntry, groupRoom.data(), groupRoom.size(), &groupFound) != 0 ||
      groupFound == nullptr || name != groupFound->gr_name) {
    return false;
  }
  for (char** member = groupFound->gr_mem; *member != nullptr; ++member) {
    if (name != *member) {
      return false;
    }
  }
  return true;
}

// Opens a regular file only. O_NONBLOCK keeps a FIFO from blocking the open
// until a writer comes; it is cleared again once the file is known to be
// regular. O_NOCTTY keeps a terminal from becoming ours.
SystemCallResult OpenRegular(const std::string& path, int flags, int& descriptor,
                             mode_t mode = 0666) {
  const int opened = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
  if (opened < 0) {
    const SystemCallResult failed = LastError();
    // A folder opened for writing, or a socket, fails in open itself. A name
    // that is taken says so, whatever it names.
    struct stat status {};
    if (failed.ErrorCode() != EEXIST && stat(path.c_str(), &status) == 0 &&
        !S_ISREG(status.st_mode)) {
      return SystemCallResult::Failure(kNotRegularFileCode);
    }
    return failed;
  }
  struct stat status {};
  if (fstat(opened, &status) != 0) {
    const SystemCallResult failed = LastError();
    close(opened);
    return failed;
  }
  if (!S_ISREG(status.st_mode)) {
    close(opened);
    return SystemCallResult::Failure(kNotRegularFileCode);
  }
  const int statusFlags = fcntl(opened, F_GETFL);
  if (statusFlags < 0 || fcntl(opened, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
    const SystemCallResult failed = LastError();
    close(opened);
    return failed;
  }
  descriptor = opened;
  return SystemCallResult::Success();
}

// Opens and takes the exclusive lock that stands in for "no sharing".
SystemCallResult OpenLocked(const std::wstring& path, int flags, int& descriptor,
                            mode_t mode = 0666) {
  std::string bytes;
  if (!ToStoredPathBytes(path, bytes)) {
    return SystemCallResult::Failure(EINVAL);
  }
  int opened = -1;
  const SystemCallResult regular = OpenRegular(bytes, flags, opened, mode);
  if (regular.Failed()) {
    return regular;
  }
  if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
    const SystemCallResult locked = LastError();
    close(opened);
    return locked;
  }
  descriptor = opened;
  return SystemCallResult::Success();
}

// renameat2 refuses flags the file system does not know with EINVAL, and an
// old kernel lacks the call altogether.
bool RenameFlagsUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// The same promise with two calls: link fails if `to` exists, and only then
// is the old name dropped.
SystemCallResult LinkThenUnlink(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) != 0) {
    return LastError();
  }
  if (unlink(from.c_str()) != 0) {
    const SystemCallResult failed = LastError();
    unlink(to.c_str());
    return failed;
  }
  return SystemCallResult::Success();
}

// Neither a rename that refuses to replace nor a hard link (exFAT and FAT
// through FUSE): the name is taken first by an empty file made only if no
// file has it, and the rename replaces that one, still empty, alone.
SystemCallResult ReserveThenRename(const std::string& from, const std::string& to) {
  const int reserved = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (reserved < 0) {
    return LastError();
  }
  close(reserved);
  struct stat status {};
  if (lstat(to.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != 0) {
    return SystemCallResult::Failure(EEXIST);
  }
  if (rename(from.c_str(), to.c_str()) != 0) {
    const SystemCallResult failed = LastError();
    unlink(to.c_str());
    return failed;
  }
  return SystemCallResult::Success();
}

bool HardLinksUnsupported(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

// The file layer over open, lseek, mmap and friends. Paths are taken as
// given, in UTF-8. "No sharing" is an exclusive flock.
class PosixFileSystem final : public FileSystem {
 public:
  SystemCallResult OpenExisting(const std::wstring& path, AccessProfile profile,
                                NativeHandle& file) override {
    int descriptor = -1;
    const SystemCallResult opened =
        OpenLocked(path, OpensForWriting(profile) ? O_RDWR : O_RDONLY, descriptor);
    if (!opened.Failed()) {
      file = static_cast<NativeHandle>(descriptor);
    }
    return opened;
  }

  SystemCallResult QuerySize(NativeHandle file, std::uint64_t& size) override {
    const off_t end = lseek(ToDescriptor(file), 0, SEEK_END);
    if (end < 0) {
      return LastError();
    }
    size = static_cast<std::uint64_t>(end);
    return SystemCallResult::Success();
  }

  SystemCallResult CreateMapping(NativeHandle file, AccessProfile /*profile*/,
                                 NativeHandle& mapping) override {
    std::uint64_t size = 0;
    const SystemCallResult sized = QuerySize(file, size);
    if (sized.Failed()) {
      return sized;
    }
    // Windows refuses to map an empty file; so do we, at the same step.
    if (size == 0) {
      return SystemCallResult::Failure(EINVAL);
    }
    auto record = std::make_unique<PosixMapping>();
    record->descriptor = ToDescriptor(file);
    record->size = static_cast<std::size_t>(size);
    mapping = reinterpret_cast<NativeHandle>(record.release());
    return SystemCallResult::Success();
  }

  SystemCallResult MapView(NativeHandle mapping, AccessProfile profile, std::byte*& view) override {
    const auto* record = reinterpret_cast<const PosixMapping*>(mapping);
    const int sharing = ChangesReachTheFile(profile) ? MAP_SHARED : MAP_PRIVATE;
    void* address =
        mmap(nullptr, record->size, PROT_READ | PROT_WRITE, sharing, record->descriptor, 0);
    if (address == MAP_FAILED) {
      return LastError();
    }
    view = static_cast<std::byte*>(address);
    return SystemCallResult::Success();
  }

  SystemCallResult FlushView(std::byte* view, std::size_t size) override {
    // msync takes whole pages; a part of a view starts where its page does.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(view) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(view) + size;
    return Result(msync(reinterpret_cast<void*>(start), end - start, MS_SYNC));
  }

  void UnmapView(std::byte* view, std::size_t size) override { munmap(view, size); }

  void ForgetViewPages(std::byte* view, std::size_t size) override {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(view) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(view) + size;
    // Only a hint: a refusal leaves the pages as they are.
    madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
  }

  void CloseMapping(NativeHandle mapping) override {
    delete reinterpret_cast<PosixMapping*>(mapping);
  }

  // Linux has released the descriptor even when close fails, EINTR included,
  // so it is never retried.
  SystemCallResult CloseFile(NativeHandle file) override {
    return Result(close(ToDescriptor(file)));
  }

  SystemCallResult CreateOutput(const std::wstring& path, NativeHandle& file) override {
    // Truncated only once the lock is held, so a file in use elsewhere is left
    // whole, as a sharing violation leaves it on Windows.
    int descriptor = -1;
    const SystemCallResult opened = OpenLocked(path, O_RDWR | O_CREAT, descriptor);
    if (opened.Failed()) {
      return opened;
    }
    // A file just made is empty already: no truncation to pay for.
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || (status.st_size != 0 && ftruncate(descriptor, 0) != 0)) {
      const SystemCallResult truncated = LastError();
      close(descriptor);
      return truncated;
    }
    file = static_cast<NativeHandle>(descriptor);
    return SystemCallResult::Success();
  }

  SystemCallResult Write(NativeHandle file, const std::byte* data, std::size_t size) override {
    return WriteAllBytes(ToDescriptor(file), data, size);
  }

  SystemCallResult WriteAt(NativeHandle file, std::uint64_t offset, const std::byte* data,
                           std::size_t size) override {
    return WriteAllBytesAt(ToDescriptor(file), offset, data, size);
  }

  // A read that ends early means the file shrank under us: EIO.
  SystemCallResult ReadAt(NativeHandle file, std::uint64_t offset, std::byte* data,
                          std::size_t size) override {
    return ReadAllBytesAt(ToDescriptor(file), offset, data, size);
  }

  // copy_file_range, the container's offset given and the track's file
  // position used, so that a write after it carries on where it stopped.
  // Any failure ends the copy here: EXDEV, EOPNOTSUPP, EINVAL or ENOSYS
  // where it cannot be done, 0 bytes when the source ends early; the
  // caller's reads and writes then say what really failed, if anything did.
  SystemCallResult CopyInSystem(NativeHandle from, std::uint64_t offset, NativeHandle to,
                                std::size_t size, std::size_t& copied) override {
    copied = 0;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return SystemCallResult::Failure(EINVAL);
    }
    auto at = static_cast<off_t>(offset);
    while (copied < size) {
      const ssize_t moved =
          copy_file_range(ToDescriptor(from), &at, ToDescriptor(to), nullptr, size - copied, 0);
      if (moved < 0 && errno == EINTR) {
        continue;
      }
      if (moved <= 0) {
        return moved < 0 ? LastError() : SystemCallResult::Failure(EIO);
      }
      copied += static_cast<std::size_t>(moved);
    }
    return SystemCallResult::Success();
  }

  // Reads from the page cache are copies each thread makes at once; more
  // threads than eight only contend for the memory.
  unsigned ReadThreads() const override {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  }

  SystemCallResult CreateNew(const std::wstring& path, NativeHandle& file) override {
    int descriptor = -1;
    // A journal or backup others may write is one recover cannot trust,
    // whatever the umask.
    const SystemCallResult created = OpenLocked(path, O_RDWR | O_CREAT | O_EXCL, descriptor,
                                                S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    if (!created.Failed()) {
      file = static_cast<NativeHandle>(descriptor);
    }
    return created;
  }

  SystemCallResult FlushFile(NativeHandle file) override {
    return Result(fsync(ToDescriptor(file)));
  }

  SystemCallResult RemoveFile(const std::wstring& path) override {
    std::string bytes;
    if (!ToStoredPathBytes(path, bytes, false)) {
      return SystemCallResult::Failure(EINVAL);
    }
    return Result(unlink(bytes.c_str()));
  }

  SystemCallResult Allocate(NativeHandle file, std::uint64_t offset,
                            std::uint64_t length) override {
    if (length == 0) {
      return SystemCallResult::Success();
    }
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (offset > kLargest || length > kLargest - offset) {
      return SystemCallResult::Failure(EFBIG);
    }
    // posix_fallocate returns its error instead of setting errno.
    const int error =
        posix_fallocate(ToDescriptor(file), static_cast<off_t>(offset), static_cast<off_t>(length));
    if (error == 0 || error == EOPNOTSUPP) {
      return SystemCallResult::Success();
    }
    return SystemCallResult::Failure(static_cast<SystemErrorCode>(error));
  }

  SystemCallResult RenameNoReplace(const std::wstring& from, const std::wstring& to) override {
    std::string fromBytes;
    std::string toBytes;
    if (!ToStoredPathBytes(from, fromBytes, false) || !ToStoredPathBytes(to, toBytes, false)) {
      return SystemCallResult::Failure(EINVAL);
    }
    if (renameat2(AT_FDCWD, fromBytes.c_str(), AT_FDCWD, toBytes.c_str(), RENAME_NOREPLACE) == 0) {
      return SystemCallResult::Success();
    }
    if (!RenameFlagsUnsupported(errno)) {
      return LastError();
    }
    const SystemCallResult linked = LinkThenUnlink(fromBytes, toBytes);
    if (!linked.Failed() || !HardLinksUnsupported(static_cast<int>(linked.ErrorCode()))) {
      return linked;
    }
    return ReserveThenRename(fromBytes, toBytes);
  }

  SystemCallResult FlushFolder(const std::wstring& folderPath) override {
    std::string bytes;
    if (!ToStoredPathBytes(folderPath, bytes)) {
      return SystemCallResult::Failure(EINVAL);
    }
    const int folder = open(bytes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
      return LastError();
    }
    // Some file systems cannot sync a folder and say so with EINVAL; there is
    // nothing more to be done for them.
    SystemCallResult flushed = Result(fsync(folder));
    if (flushed.Failed() && flushed.ErrorCode() == EINVAL) {
      flushed = SystemCallResult::Success();
    }
    close(folder);
    return flushed;
  }

  SystemCallResult QueryKind(const std::wstring& path, FileKind& kind) override {
    std::string bytes;
    if (!ToStoredPathBytes(path, bytes)) {
      return SystemCallResult::Failure(EINVAL);
    }
    struct stat status {};
    if (stat(bytes.c_str(), &status) != 0) {
      return LastError();
    }
    kind = S_ISREG(status.st_mode)   ? FileKind::Regular
           : S_ISDIR(status.st_mode) ? FileKind::Directory
                                     : FileKind::Other;
    return SystemCallResult::Success();
  }

  SystemCallResult ResolveLinks(const std::wstring& path, std::wstring& resolved) override {
    std::string bytes;
    if (!ToPathBytes(path, bytes)) {
      return SystemCallResult::Failure(EINVAL);
    }
    struct stat status {};
    if (lstat(bytes.c_str(), &status) != 0) {
      return LastError();
    }
    if (!S_ISLNK(status.st_mode)) {
      resolved = path;
      return SystemCallResult::Success();
    }
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(bytes.c_str(), nullptr),
                                                           &std::free);
    if (!real) {
      return LastError();
    }
    // A byte of the real name that is no UTF-8 is kept, escaped.
    resolved = DecodeUtf8Escaping(real.get());
    return SystemCallResult::Success();
  }

  SystemCallResult QueryIdentity(NativeHandle file, FileIdentity& identity) override {
    struct stat status {};
    if (fstat(ToDescriptor(file), &status) != 0) {
      return LastError();
    }
    // The kernel's own name of what the descriptor opened; it must still
    // name that file (not renamed away or removed meanwhile).
    const std::string link = "/proc/self/fd/" + std::to_string(ToDescriptor(file));
    std::string real(PATH_MAX, '\0');
    const ssize_t length = readlink(link.c_str(), real.data(), real.size());
    if (length < 0) {
      const SystemCallResult failed = LastError();
      // Without /proc (a bare chroot, a folder mounted over it) the open
      // file's name is lost, not the file.
      struct statfs proc {};
      if (statfs("/proc/self/fd", &proc) != 0 || proc.f_type != PROC_SUPER_MAGIC) {
        return SystemCallResult::Failure(kOwnPathUnknownCode);
      }
      return failed;
    }
    if (static_cast<std::size_t>(length) >= real.size()) {
      return SystemCallResult::Failure(ENAMETOOLONG);
    }
    real.resize(static_cast<std::size_t>(length));
    struct stat named {};
    if (real.empty() || real[0] != '/' || stat(real.c_str(), &named) != 0 ||
        named.st_dev != status.st_dev || named.st_ino != status.st_ino) {
      return SystemCallResult::Failure(ENOENT);
    }
    identity = IdentityOf(status);
    identity.path = DecodeUtf8Escaping(real);
    return SystemCallResult::Success();
  }

  SystemCallResult QueryPathIdentity(const std::wstring& path, FileIdentity& identity) override {
    std::string bytes;
    if (!ToStoredPathBytes(path, bytes)) {
      return SystemCallResult::Failure(EINVAL);
    }
    struct stat status {};
    if (stat(bytes.c_str(), &status) != 0) {
      return LastError();
    }
    identity = IdentityOf(status);
    return SystemCallResult::Success();
  }

  SystemCallResult QueryOwner(NativeHandle file, NativeHandle reference,
                              FileOwner& owner) override {
    struct stat status {};
    struct stat other {};
    if (fstat(ToDescriptor(file), &status) != 0 || fstat(ToDescriptor(reference), &other) != 0) {
      return LastError();
    }
    owner.name = UserName(status.st_uid);
    owner.ownsReference = status.st_uid == other.st_uid;
    owner.isThisUser = status.st_uid == geteuid();
    owner.isAdministrator = status.st_uid == 0;
    // Write permission the reference gives as well gives no one anything: on
    // exFAT and FAT every file has the mount's one mode, often 0777.
    const bool referenceOthers = (other.st_mode & S_IWOTH) != 0;
    const bool referenceGroup = (other.st_mode & S_IWGRP) != 0 && other.st_gid == status.st_gid;
    owner.othersMayWrite =
        ((status.st_mode & S_IWOTH) != 0 && !referenceOthers) ||
        ((status.st_mode & S_IWGRP) != 0 && !IsPrivateGroup(status.st_uid, status.st_gid) &&
         !referenceOthers && !referenceGroup);
    return SystemCallResult::Success();
  }

  SystemCallResult QueryFreeSpace(const std::wstring& folderPath, std::uint64_t& bytes) override {
    std::string path;
    if (!ToPathBytes(folderPath, path)) {
      return SystemCallResult::Failure(EINVAL);
    }
    struct statvfs status {};
    if (statvfs(path.c_str(), &status) != 0) {
      return LastError();
    }
    bytes = static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
    return SystemCallResult::Success();
  }

  // Removing a file takes write and search permission on its folder (with
  // its ACLs, its file system mounted writable, no append-only flag), which
  // only a file made and removed there proves; on a sticky folder also this
  // user's ownership of the file or the folder; and a file without the
  // immutable or append-only flag. access() alone answers none of that for
  // root, and not for every security module.
  SystemCallResult CheckRemovable(const std::wstring& path) override {
    std::string bytes;
    std::string folder;
    if (!ToPathBytes(path, bytes) || !ToPathBytes(FolderOfFile(path), folder)) {
      return SystemCallResult::Failure(EINVAL);
    }
    struct stat file {};
    struct stat parent {};
    if (lstat(bytes.c_str(), &file) != 0 || stat(folder.c_str(), &parent) != 0) {
      return LastError();
    }
    const uid_t user = geteuid();
    if ((parent.st_mode & S_ISVTX) != 0 && user != 0 && user != file.st_uid &&
        user != parent.st_uid) {
      return SystemCallResult::Failure(EPERM);
    }
    if (S_ISREG(file.st_mode)) {
      const int descriptor = open(bytes.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
      if (descriptor >= 0) {
        int flags = 0;
        const bool known = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
        close(descriptor);
        if (known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
          return SystemCallResult::Failure(EPERM);
        }
      }
    }
    // The probe is named after the file, so that one a killed run left
    // between making and removing it is known for ours and removed by the
    // next (the file's own lock keeps two runs from sharing it); an empty
    // file is all it ever is. A name too long for that, or taken by a file
    // that is not empty, takes a random one.
    const std::string probe = bytes + ".probe";
    struct stat left {};
    if (lstat(probe.c_str(), &left) == 0 && S_ISREG(left.st_mode) && left.st_size == 0) {
      unlink(probe.c_str());
    }
    int descriptor = open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    std::string made = probe;
    if (descriptor < 0 && (errno == ENAMETOOLONG || errno == EEXIST)) {
      made = folder + "/.trackcli-XXXXXX";
      descriptor = mkostemp(made.data(), O_CLOEXEC);
    }
    if (descriptor < 0) {
      return LastError();
    }
    close(descriptor);
    return Result(unlink(made.c_str()));
  }

  SystemCallResult CheckNameFits(const std::wstring& path) override {
    std::string folder;
    std::string name;
    const std::size_t separator = path.rfind(L'/');
    if (!ToPathBytes(FolderOfFile(path), folder) ||
        !ToPathBytes(separator == std::wstring::npos ? path : path.substr(separator + 1), name)) {
      return SystemCallResult::Failure(EINVAL);
    }
    errno = 0;
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    // No limit known: the file's own creation tells.
    if (limit > 0 && name.size() > static_cast<std::size_t>(limit)) {
      return SystemCallResult::Failure(ENAMETOOLONG);
    }
    return SystemCallResult::Success();
  }
};

}  // namespace

FileSystem& PlatformFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}

wchar_t FolderSeparator() { return L'/'; }

std::wstring FolderOfFile(const std::wstring& filePath) {
  const std::size_t separator = filePath.rfind(L'/');
  if (separator == std::wstring::npos) {
    return L".";
  }
  // The root keeps its only separator.
  return filePath.substr(0, separator == 0 ? 1 : separator);
}

std::wstring NameInFolder(const std::wstring& filePath) {
  const std::size_t separator = filePath.rfind(L'/');
  return separator == std::wstring::npos ? filePath : filePath.substr(separator + 1);
}
