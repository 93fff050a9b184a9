#pragma once

#include <string>
#include <vector>

#include "FaultInjectingFileSystem.h"

// The container's mapping or its view failing, for the window commands: the
// failed call, the box's text, and the log of what was obtained and released.
struct MappingFailureCase {
  FaultInjectingFileSystem::Call call;
  const wchar_t* text;
  std::vector<std::string> log;
};

inline std::vector<MappingFailureCase> ContainerMappingFailures() {
  using Call = FaultInjectingFileSystem::Call;
  return {
      {Call::CreateMapping,
       L"CreateFileMapping Error!",
       {"OpenExisting f1", "CreateMapping failed", "CloseFile f1"}},
      {Call::MapView,
       L"MapViewOfFile Error!",
       {"OpenExisting f1", "CreateMapping m1", "MapView failed", "CloseMapping m1",
        "CloseFile f1"}},
  };
}
