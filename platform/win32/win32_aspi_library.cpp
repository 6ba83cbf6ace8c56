/*
 * Loads the ASPI layer with LoadLibraryA and wraps it in an AspiLibrary that looks up both exports
 * once, in its constructor. The wrapper owns the module and frees it when destroyed, so it cannot
 * be copied. An export the library lacks is kept as a null pointer, which HasEntryPoint reports.
 */
#include "platform/win32/win32_aspi_library.h"

#include <windows.h>

#include <cstring>

#include "platform/win32/block_layout_checks.h"

namespace rendalo::win32 {
namespace {

using GetSupportInfoFn = DWORD(__cdecl*)();
using SendCommandFn = DWORD(__cdecl*)(void*);

constexpr char kGetSupportInfo[] = "GetASPI32SupportInfo";
constexpr char kSendCommand[] = "SendASPI32Command";

// GetProcAddress returns a generic function pointer; the layer's exports have these types.
template <typename Fn>
Fn Resolve(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

class Win32AspiLibrary : public platform::AspiLibrary {
 public:
  explicit Win32AspiLibrary(HMODULE module)
      : module_(module),
        get_support_info_(Resolve<GetSupportInfoFn>(module, kGetSupportInfo)),
        send_command_(Resolve<SendCommandFn>(module, kSendCommand)) {}
  ~Win32AspiLibrary() override { ::FreeLibrary(module_); }
  Win32AspiLibrary(const Win32AspiLibrary&) = delete;
  Win32AspiLibrary& operator=(const Win32AspiLibrary&) = delete;

  bool HasEntryPoint(const char* name) const override {
    // Only the two names looked up at construction are known; any other name gives false, even one
    // the library exports.
    if (std::strcmp(name, kGetSupportInfo) == 0) return get_support_info_ != nullptr;
    if (std::strcmp(name, kSendCommand) == 0) return send_command_ != nullptr;
    return false;
  }
  std::uint32_t GetASPI32SupportInfo() override { return get_support_info_(); }
  std::uint32_t SendASPI32Command(void* srb) override { return send_command_(srb); }

 private:
  HMODULE module_;
  GetSupportInfoFn get_support_info_;
  SendCommandFn send_command_;
};

}  // namespace

std::unique_ptr<platform::AspiLibrary> Win32LibraryLoader::LoadAspiLibrary(const std::string& path) {
  HMODULE module = ::LoadLibraryA(path.c_str());
  // A library that fails to load yields no object, so no FreeLibrary is owed.
  if (module == nullptr) return nullptr;
  return std::make_unique<Win32AspiLibrary>(module);
}

}  // namespace rendalo::win32
