#include "FaultInjectingFileSystem.h"

void FaultInjectingFileSystem::FailCall(Call call, int nth, SystemErrorCode code) {
  faults_[{call, nth}] = code;
}

std::vector<std::string> FaultInjectingFileSystem::Outstanding() const {
  std::vector<std::string> names;
  for (const auto& [key, name] : live_) {
    names.push_back(name);
  }
  return names;
}

bool FaultInjectingFileSystem::ShouldFail(Call call, SystemErrorCode& code) {
  const int nth = ++counts_[call];
  const auto fault = faults_.find({call, nth});
  if (fault == faults_.end()) {
    return false;
  }
  code = fault->second;
  return true;
}

std::string FaultInjectingFileSystem::Acquire(char kind, std::uintptr_t key) {
  std::string name(1, kind);
  name.append(std::to_string(++serial_[kind]));
  live_[{kind, key}] = name;
  return name;
}

void FaultInjectingFileSystem::ReleaseLogged(const char* what, char kind, std::uintptr_t key) {
  const auto found = live_.find({kind, key});
  if (found == live_.end()) {
    log_.push_back(std::string(what).append(" <not acquired>"));
    return;
  }
  log_.push_back(std::string(what).append(" ").append(found->second));
  live_.erase(found);
}

SystemCallResult FaultInjectingFileSystem::OpenExisting(const std::wstring& path,
                                                        AccessProfile profile, NativeHandle& file) {
  SystemErrorCode code = 0;
  if (ShouldFail(Call::OpenExisting, code)) {
    log_.push_back("OpenExisting failed");
    return SystemCallResult::Failure(code);
  }
  const SystemCallResult result = real_.OpenExisting(path, profile, file);
  log_.push_back(result.Failed() ? "OpenExisting failed" : "OpenExisting " + Acquire('f', file));
  return result;
}

SystemCallResult FaultInjectingFileSystem::QuerySize(NativeHandle file, std::uint64_t& size) {
  SystemErrorCode code = 0;
  if (ShouldFail(Call::QuerySize, code)) {
    return SystemCallResult::Failure(code);
  }
  return real_.QuerySize(file, size);
}

SystemCallResult FaultInjectingFileSystem::CreateMapping(NativeHandle file, AccessProfile profile,
                                                         NativeHandle& mapping) {
  SystemErrorCode code = 0;
  if (ShouldFail(Call::CreateMapping, code)) {
    log_.push_back("CreateMapping failed");
    return SystemCallResult::Failure(code);
  }
  const SystemCallResult result = real_.CreateMapping(file, profile, mapping);
  log_.push_back(result.Failed() ? "CreateMapping failed"
                                 : "CreateMapping " + Acquire('m', mapping));
  return result;
}

SystemCallResult FaultInjectingFileSystem::MapView(NativeHandle mapping, AccessProfile profile,
                                                   std::byte*& view) {
  SystemErrorCode code = 0;
  if (ShouldFail(Call::MapView, code)) {
    log_.push_back("MapView failed");
    return SystemCallResult::Failure(code);
  }
  const SystemCallResult result = real_.MapView(mapping, profile, view);
  log_.push_back(result.Failed()
                     ? "MapView failed"
                     : "MapView " + Acquire('v', reinterpret_cast<std::uintptr_t>(view)));
  return result;
}

SystemCallResult FaultInjectingFileSystem::FlushView(std::byte* view, std::size_t size) {
  SystemErrorCode code = 0;
  if (ShouldFail(Call::FlushView, code)) {
    log_.push_back("FlushView failed");
    return SystemCallResult::Failure(code);
  }
  log_.push_back("FlushView");
  return real_.FlushView(view, size);
}

void FaultInjectingFileSystem::UnmapView(std::byte* view, std::size_t size) {
  ReleaseLogged("UnmapView", 'v', reinterpret_cast<std::uintptr_t>(view));
  real_.UnmapView(view, size);
}

void FaultInjectingFileSystem::CloseMapping(NativeHandle mapping) {
  ReleaseLogged("CloseMapping", 'm', mapping);
  real_.CloseMapping(mapping);
}

void FaultInjectingFileSystem::CloseFile(NativeHandle file) {
  ReleaseLogged("CloseFile", 'f', file);
  real_.CloseFile(file);
}

SystemCallResult FaultInjectingFileSystem::CreateOutput(const std::wstring& path,
                                                        NativeHandle& file) {
  SystemErrorCode code = 0;
  if (ShouldFail(Call::CreateOutput, code)) {
    log_.push_back("CreateOutput failed");
    return SystemCallResult::Failure(code);
  }
  const SystemCallResult result = real_.CreateOutput(path, file);
  log_.push_back(result.Failed() ? "CreateOutput failed" : "CreateOutput " + Acquire('f', file));
  return result;
}

SystemCallResult FaultInjectingFileSystem::Write(NativeHandle file, const std::byte* data,
                                                 std::size_t size) {
  SystemErrorCode code = 0;
  if (ShouldFail(Call::Write, code)) {
    log_.push_back("Write failed");
    const SystemCallResult partial = real_.Write(file, data, size / 2);
    return partial.Failed() ? partial : SystemCallResult::Failure(code);
  }
  return real_.Write(file, data, size);
}

SystemCallResult FaultInjectingFileSystem::CreateNew(const std::wstring& path, NativeHandle& file) {
  SystemErrorCode code = 0;
  if (ShouldFail(Call::CreateNew, code)) {
    log_.push_back("CreateNew failed");
    return SystemCallResult::Failure(code);
  }
  const SystemCallResult result = real_.CreateNew(path, file);
  log_.push_back(result.Failed() ? "CreateNew failed" : "CreateNew " + Acquire('f', file));
  return result;
}

SystemCallResult FaultInjectingFileSystem::FlushFile(NativeHandle file) {
  SystemErrorCode code = 0;
  if (ShouldFail(Call::FlushFile, code)) {
    log_.push_back("FlushFile failed");
    return SystemCallResult::Failure(code);
  }
  log_.push_back("FlushFile");
  return real_.FlushFile(file);
}

SystemCallResult FaultInjectingFileSystem::RemoveFile(const std::wstring& path) {
  SystemErrorCode code = 0;
  if (ShouldFail(Call::RemoveFile, code)) {
    log_.push_back("RemoveFile failed");
    return SystemCallResult::Failure(code);
  }
  const SystemCallResult result = real_.RemoveFile(path);
  log_.push_back(result.Failed() ? "RemoveFile failed" : "RemoveFile");
  return result;
}
