/*
 * Each call passes through one lock, is checked against the faults and actions a test registered,
 * and either fails with an injected code or goes on to the real layer. Opened files, mappings and
 * views get short names and remember the path they came from, so a later call that has only a
 * handle or an address can still be matched by path. A release takes the name away again, and what
 * is left is what a test would find still open. The counts and serial numbers run for the life of
 * the object, so faults by number have to be registered with the calls already made in mind.
 */
#include "FaultInjectingFileSystem.h"

#include <algorithm>

namespace {

// Compares the tail of the path exactly, case included, and accepts it only as a whole trailing
// part. An empty ending matches nothing, and neither does an empty path, which is what an unknown
// handle or an absent second path gives.
bool EndsWithName(const std::wstring& path, const std::wstring& ending) {
  if (ending.empty() || path.size() < ending.size() ||
      path.compare(path.size() - ending.size(), ending.size(), ending) != 0) {
    return false;
  }
  if (path.size() == ending.size()) {
    return true;
  }
  // The index cannot wrap, since equal lengths have returned above. For "out/15.kvs" and "5.kvs"
  // it is 10 - 5 - 1 = 4, the '1', so there is no match; for "out/5.kvs" it is 3, the slash.
  const wchar_t before = path[path.size() - ending.size() - 1];
  return before == L'/' || before == L'\\';
}

}  // namespace

void FaultInjectingFileSystem::FailCall(Call call, int nth, SystemErrorCode code) {
  // A second fault for the same call and number replaces the first. Earlier calls count too: after
  // two calls of a kind, number 3 is the next one.
  faults_[{call, nth}] = code;
}

void FaultInjectingFileSystem::FailPath(Call call, const std::wstring& ending,
                                        SystemErrorCode code) {
  // Faults are kept in the order they were added, and the first that matches gives the code.
  pathFaults_.push_back({call, ending, code});
}

void FaultInjectingFileSystem::BeforeCall(Call call, const std::wstring& ending, int nth,
                                          std::function<void()> act) {
  actions_.push_back({call, ending, nth, std::move(act)});
}

std::vector<std::string> FaultInjectingFileSystem::Outstanding() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  // The names come in the map's order, files before mappings before views and then by handle
  // value, not in the order of acquiring.
  for (const auto& [key, name] : live_) {
    names.push_back(name);
  }
  return names;
}

bool FaultInjectingFileSystem::ShouldFail(Call call, SystemErrorCode& code,
                                          const std::wstring& path, const std::wstring& otherPath) {
  // The order of the conditions matters: seen goes up only for calls of this kind on a matching
  // path, while the count below takes in every call of the kind. Since seen passes nth once, an
  // action runs at most once. It runs with the lock held, which is recursive, so it may call back
  // into this object on the same thread; it must not add actions, as that could move the vector
  // under this loop.
  for (Action& action : actions_) {
    if (action.call == call && EndsWithName(path, action.ending) && ++action.seen == action.nth) {
      action.act();
    }
  }
  // A new map entry starts at 0, so the first call is number 1. The call is counted whether or not
  // it then fails.
  const int nth = ++counts_[call];
  const auto fault = faults_.find({call, nth});
  if (fault != faults_.end()) {
    code = fault->second;
    return true;
  }
  // A fault by number has already returned, so its code wins over that of a path fault. Path
  // faults are not used up: they hit each matching call.
  for (const PathFault& pathFault : pathFaults_) {
    if (pathFault.call == call &&
        (EndsWithName(path, pathFault.ending) || EndsWithName(otherPath, pathFault.ending))) {
      code = pathFault.code;
      return true;
    }
  }
  return false;
}

// The caller must already hold the lock. The real call is handed in as a callable so that an
// injected failure skips it altogether, leaving its output arguments untouched.
template <typename RealCall>
SystemCallResult FaultInjectingFileSystem::Logged(const char* name, Call call,
                                                  const std::wstring& path, RealCall realCall) {
  SystemErrorCode code = 0;
  if (ShouldFail(call, code, path)) {
    log_.push_back(std::string(name).append(" failed"));
    return SystemCallResult::Failure(code);
  }
  const SystemCallResult result = realCall();
  // A real failure logs the same text as an injected one; only the returned code tells them apart.
  log_.push_back(result.Failed() ? std::string(name).append(" failed") : std::string(name));
  return result;
}

// Registers a fresh handle or address and returns its log name. Each kind has its own serial: two
// files and a mapping become f1, f2 and m1. Numbers are not given back, so a handle value the
// system reuses gets a new name, and both map entries are overwritten.
std::string FaultInjectingFileSystem::Acquire(char kind, std::uintptr_t key,
                                              const std::wstring& path) {
  std::string name(1, kind);
  name.append(std::to_string(++serial_[kind]));
  live_[{kind, key}] = name;
  paths_[{kind, key}] = path;
  return name;
}

void FaultInjectingFileSystem::ReleaseLogged(const char* what, char kind, std::uintptr_t key) {
  // The path is forgotten here, so a caller that wants to match a fault by path must call PathOf
  // first.
  paths_.erase({kind, key});
  const auto found = live_.find({kind, key});
  // A second release of the same handle, or one of a handle never registered, leaves this visible
  // mark in the log instead of a name.
  if (found == live_.end()) {
    log_.push_back(std::string(what).append(" <not acquired>"));
    return;
  }
  log_.push_back(std::string(what).append(" ").append(found->second));
  live_.erase(found);
}

std::wstring FaultInjectingFileSystem::PathOf(char kind, std::uintptr_t key) const {
  const auto found = paths_.find({kind, key});
  // The empty path matches no path fault or action, but a fault by number still applies to the
  // call.
  return found == paths_.end() ? std::wstring() : found->second;
}

SystemCallResult FaultInjectingFileSystem::OpenExisting(const std::wstring& path,
                                                        AccessProfile profile, NativeHandle& file) {
  const std::lock_guard lock(mutex_);
  SystemErrorCode code = 0;
  if (ShouldFail(Call::OpenExisting, code, path)) {
    log_.push_back("OpenExisting failed");
    return SystemCallResult::Failure(code);
  }
  const SystemCallResult result = real_.OpenExisting(path, profile, file);
  // Only the chosen branch is evaluated, so a failed open registers nothing and uses up no number:
  // the next successful one still gets the next name.
  log_.push_back(result.Failed() ? "OpenExisting failed"
                                 : "OpenExisting " + Acquire('f', file, path));
  return result;
}

SystemCallResult FaultInjectingFileSystem::QuerySize(NativeHandle file, std::uint64_t& size) {
  const std::lock_guard lock(mutex_);
  SystemErrorCode code = 0;
  // The call is counted and can fail, but neither outcome is logged, so size queries do not show
  // up in a test's expected log.
  if (ShouldFail(Call::QuerySize, code, PathOf('f', file))) {
    return SystemCallResult::Failure(code);
  }
  return real_.QuerySize(file, size);
}

SystemCallResult FaultInjectingFileSystem::CreateMapping(NativeHandle file, AccessProfile profile,
                                                         NativeHandle& mapping) {
  const std::lock_guard lock(mutex_);
  // The mapping inherits the file's path, and MapView passes it on to the view. A fault on "5.kvs"
  // can thus hit MapView or FlushView, which get no path themselves.
  const std::wstring path = PathOf('f', file);
  SystemErrorCode code = 0;
  if (ShouldFail(Call::CreateMapping, code, path)) {
    log_.push_back("CreateMapping failed");
    return SystemCallResult::Failure(code);
  }
  const SystemCallResult result = real_.CreateMapping(file, profile, mapping);
  log_.push_back(result.Failed() ? "CreateMapping failed"
                                 : "CreateMapping " + Acquire('m', mapping, path));
  return result;
}

SystemCallResult FaultInjectingFileSystem::MapView(NativeHandle mapping, AccessProfile profile,
                                                   std::byte*& view) {
  const std::lock_guard lock(mutex_);
  const std::wstring path = PathOf('m', mapping);
  SystemErrorCode code = 0;
  if (ShouldFail(Call::MapView, code, path)) {
    log_.push_back("MapView failed");
    return SystemCallResult::Failure(code);
  }
  const SystemCallResult result = real_.MapView(mapping, profile, view);
  // A view has no handle, so its address is the key; UnmapView and FlushView must be given that
  // same address to find it.
  log_.push_back(result.Failed()
                     ? "MapView failed"
                     : "MapView " + Acquire('v', reinterpret_cast<std::uintptr_t>(view), path));
  return result;
}

SystemCallResult FaultInjectingFileSystem::FlushView(std::byte* view, std::size_t size) {
  const std::lock_guard lock(mutex_);
  SystemErrorCode code = 0;
  if (ShouldFail(Call::FlushView, code, PathOf('v', reinterpret_cast<std::uintptr_t>(view)))) {
    log_.push_back("FlushView failed");
    return SystemCallResult::Failure(code);
  }
  log_.push_back("FlushView");
  return real_.FlushView(view, size);
}

void FaultInjectingFileSystem::UnmapView(std::byte* view, std::size_t size) {
  const std::lock_guard lock(mutex_);
  // Unmapping and closing a mapping have no Call value, so they cannot be made to fail; they are
  // only logged, ahead of the real call.
  ReleaseLogged("UnmapView", 'v', reinterpret_cast<std::uintptr_t>(view));
  real_.UnmapView(view, size);
}

void FaultInjectingFileSystem::CloseMapping(NativeHandle mapping) {
  const std::lock_guard lock(mutex_);
  ReleaseLogged("CloseMapping", 'm', mapping);
  real_.CloseMapping(mapping);
}

SystemCallResult FaultInjectingFileSystem::CloseFile(NativeHandle file) {
  const std::lock_guard lock(mutex_);
  SystemErrorCode code = 0;
  // Decided before the release is logged, because that erases the path the fault is matched by.
  const bool fail = ShouldFail(Call::CloseFile, code, PathOf('f', file));
  ReleaseLogged("CloseFile", 'f', file);
  if (fail) {
    // The last entry is the one ReleaseLogged has just added, as the lock is still held; it
    // becomes "CloseFile f1 failed".
    log_.back().append(" failed");
  }
  // The real close runs in either case, so an injected failure leaves no handle open. The injected
  // code then takes the place of the real result.
  const SystemCallResult result = real_.CloseFile(file);
  return fail ? SystemCallResult::Failure(code) : result;
}

SystemCallResult FaultInjectingFileSystem::CreateOutput(const std::wstring& path,
                                                        NativeHandle& file) {
  const std::lock_guard lock(mutex_);
  SystemErrorCode code = 0;
  if (ShouldFail(Call::CreateOutput, code, path)) {
    log_.push_back("CreateOutput failed");
    return SystemCallResult::Failure(code);
  }
  const SystemCallResult result = real_.CreateOutput(path, file);
  // Shares the 'f' serial with OpenExisting and CreateNew, so the numbers give the order across
  // all three.
  log_.push_back(result.Failed() ? "CreateOutput failed"
                                 : "CreateOutput " + Acquire('f', file, path));
  return result;
}

SystemCallResult FaultInjectingFileSystem::Write(NativeHandle file, const std::byte* data,
                                                 std::size_t size) {
  const std::lock_guard lock(mutex_);
  SystemErrorCode code = 0;
  if (ShouldFail(Call::Write, code, PathOf('f', file))) {
    log_.push_back("Write failed");
    // The half is rounded down: of 7 bytes, 3 are written. Should this write itself fail, its own
    // error is returned rather than the injected one. Successful writes are not logged.
    const SystemCallResult partial = real_.Write(file, data, size / 2);
    return partial.Failed() ? partial : SystemCallResult::Failure(code);
  }
  return real_.Write(file, data, size);
}

SystemCallResult FaultInjectingFileSystem::CreateNew(const std::wstring& path, NativeHandle& file) {
  const std::lock_guard lock(mutex_);
  SystemErrorCode code = 0;
  if (ShouldFail(Call::CreateNew, code, path)) {
    log_.push_back("CreateNew failed");
    return SystemCallResult::Failure(code);
  }
  const SystemCallResult result = real_.CreateNew(path, file);
  log_.push_back(result.Failed() ? "CreateNew failed" : "CreateNew " + Acquire('f', file, path));
  return result;
}

SystemCallResult FaultInjectingFileSystem::FlushFile(NativeHandle file) {
  const std::lock_guard lock(mutex_);
  SystemErrorCode code = 0;
  if (ShouldFail(Call::FlushFile, code, PathOf('f', file))) {
    log_.push_back("FlushFile failed");
    return SystemCallResult::Failure(code);
  }
  log_.push_back("FlushFile");
  return real_.FlushFile(file);
}

SystemCallResult FaultInjectingFileSystem::RemoveFile(const std::wstring& path) {
  const std::lock_guard lock(mutex_);
  return Logged("RemoveFile", Call::RemoveFile, path, [&] { return real_.RemoveFile(path); });
}

SystemCallResult FaultInjectingFileSystem::Allocate(NativeHandle file, std::uint64_t offset,
                                                    std::uint64_t length) {
  const std::lock_guard lock(mutex_);
  return Logged("Allocate", Call::Allocate, PathOf('f', file),
                [&] { return real_.Allocate(file, offset, length); });
}

SystemCallResult FaultInjectingFileSystem::RenameNoReplace(const std::wstring& from,
                                                           const std::wstring& to) {
  const std::lock_guard lock(mutex_);
  SystemErrorCode code = 0;
  // Both paths are offered to path faults, but actions look at the first only. A rename does not
  // touch the recorded paths, so a file still open goes on matching the name it was opened with.
  if (ShouldFail(Call::RenameNoReplace, code, from, to)) {
    log_.push_back("RenameNoReplace failed");
    return SystemCallResult::Failure(code);
  }
  const SystemCallResult result = real_.RenameNoReplace(from, to);
  log_.push_back(result.Failed() ? "RenameNoReplace failed" : "RenameNoReplace");
  return result;
}

SystemCallResult FaultInjectingFileSystem::FlushFolder(const std::wstring& folderPath) {
  const std::lock_guard lock(mutex_);
  return Logged("FlushFolder", Call::FlushFolder, folderPath,
                [&] { return real_.FlushFolder(folderPath); });
}

SystemCallResult FaultInjectingFileSystem::QueryKind(const std::wstring& path, FileKind& kind) {
  const std::lock_guard lock(mutex_);
  return Logged("QueryKind", Call::QueryKind, path, [&] { return real_.QueryKind(path, kind); });
}

SystemCallResult FaultInjectingFileSystem::WriteAt(NativeHandle file, std::uint64_t offset,
                                                   const std::byte* data, std::size_t size) {
  const std::lock_guard lock(mutex_);
  // Unlike Write, an injected failure here writes nothing at all.
  return Logged("WriteAt", Call::WriteAt, PathOf('f', file),
                [&] { return real_.WriteAt(file, offset, data, size); });
}

SystemCallResult FaultInjectingFileSystem::ResolveLinks(const std::wstring& path,
                                                        std::wstring& resolved) {
  const std::lock_guard lock(mutex_);
  return Logged("ResolveLinks", Call::ResolveLinks, path,
                [&] { return real_.ResolveLinks(path, resolved); });
}

SystemCallResult FaultInjectingFileSystem::QueryOwner(NativeHandle file, NativeHandle reference,
                                                      FileOwner& owner) {
  const std::lock_guard lock(mutex_);
  // Passed straight on: no Call value stands for it, so it is not counted, failed or logged.
  return real_.QueryOwner(file, reference, owner);
}

SystemCallResult FaultInjectingFileSystem::QueryIdentity(NativeHandle file,
                                                         FileIdentity& identity) {
  const std::lock_guard lock(mutex_);
  SystemErrorCode code = 0;
  if (ShouldFail(Call::QueryIdentity, code, PathOf('f', file))) {
    return SystemCallResult::Failure(code);
  }
  return real_.QueryIdentity(file, identity);
}

SystemCallResult FaultInjectingFileSystem::QueryPathIdentity(const std::wstring& path,
                                                             FileIdentity& identity) {
  const std::lock_guard lock(mutex_);
  SystemErrorCode code = 0;
  if (ShouldFail(Call::QueryPathIdentity, code, path)) {
    return SystemCallResult::Failure(code);
  }
  return real_.QueryPathIdentity(path, identity);
}

SystemCallResult FaultInjectingFileSystem::QueryFreeSpace(const std::wstring& folderPath,
                                                          std::uint64_t& bytes) {
  const std::lock_guard lock(mutex_);
  return Logged("QueryFreeSpace", Call::QueryFreeSpace, folderPath,
                [&] { return real_.QueryFreeSpace(folderPath, bytes); });
}

SystemCallResult FaultInjectingFileSystem::CheckRemovable(const std::wstring& path) {
  const std::lock_guard lock(mutex_);
  return Logged("CheckRemovable", Call::CheckRemovable, path,
                [&] { return real_.CheckRemovable(path); });
}

SystemCallResult FaultInjectingFileSystem::CheckNameFits(const std::wstring& path) {
  const std::lock_guard lock(mutex_);
  return Logged("CheckNameFits", Call::CheckNameFits, path,
                [&] { return real_.CheckNameFits(path); });
}

SystemCallResult FaultInjectingFileSystem::CopyInSystem(NativeHandle from, std::uint64_t offset,
                                                        NativeHandle to, std::size_t size,
                                                        std::size_t& copied) {
  const std::lock_guard lock(mutex_);
  // Set first, so that a call made with the budget used up reports 0 bytes rather than what the
  // caller left there.
  copied = 0;
  // With a budget of 10, a call for 4 copies 4 and leaves 6; a call for 8 may then copy only 6 and
  // ends as a failure with copied at 6. The budget drops by what was copied even when the real
  // call fails, and relies on that being no more than was allowed.
  if (const std::size_t allowed = std::min(size, copyBudget_); allowed > 0) {
    const SystemCallResult result = real_.CopyInSystem(from, offset, to, allowed, copied);
    copyBudget_ -= copied;
    if (result.Failed()) {
      return result;
    }
  }
  // A short copy fails with code 0 and leaves the caller to read copied for how far it got. A
  // request for 0 bytes succeeds whatever the budget.
  return copied == size ? SystemCallResult::Success() : SystemCallResult::Failure(0);
}

SystemCallResult FaultInjectingFileSystem::ReadAt(NativeHandle file, std::uint64_t offset,
                                                  std::byte* data, std::size_t size) {
  const std::lock_guard lock(mutex_);
  // The lock is held during the real read, so reads from several threads run one after another.
  return Logged("ReadAt", Call::ReadAt, PathOf('f', file),
                [&] { return real_.ReadAt(file, offset, data, size); });
}
