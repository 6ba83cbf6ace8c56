// PORTING: SystemInfo, LibraryLoader and Events on Linux.
//
// Linux reaches drives through SG_IO only, so it reports itself as a host of the
// pass-through path (kPlatformWin32Nt) and the ASPI half of drive access never runs:
//  - SystemInfo: platform id kPlatformWin32Nt; SystemDirectory returns 0 (there is none).
//  - LibraryLoader: loads nothing (nullptr), as a host without the ASPI layer.
//  - Events: Create returns kNoHandle, Wait on anything fails at once, Close does nothing.
// Should the ASPI code be reached anyway, these answers make it fail cleanly (no library,
// no event) rather than wait.
#pragma once

#include "platform/events.h"
#include "platform/library_loader.h"
#include "platform/os_types.h"
#include "platform/system_info.h"

namespace rendalo::linux_host {

class LinuxSystemInfo : public platform::SystemInfo {
 public:
  std::uint32_t PlatformId() override { return platform::kPlatformWin32Nt; }
  std::uint32_t SystemDirectory(char*, std::uint32_t) override { return 0; }
};

class LinuxLibraryLoader : public platform::LibraryLoader {
 public:
  std::unique_ptr<platform::AspiLibrary> LoadAspiLibrary(const std::string&) override { return nullptr; }
};

class LinuxEvents : public platform::Events {
 public:
  platform::OsHandle Create() override { return platform::kNoHandle; }
  platform::WaitResult Wait(platform::OsHandle, std::uint32_t) override {
    return platform::WaitResult::kFailed;
  }
  void Close(platform::OsHandle) override {}
};

}  // namespace rendalo::linux_host
