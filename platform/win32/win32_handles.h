// Conversions between the system's HANDLE and the OsHandle of the platform interfaces.
// OsHandle is pointer-wide, so a handle passes through unchanged: INVALID_HANDLE_VALUE is
// kInvalidHandle and a null handle is kNoHandle.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/os_types.h"

namespace rendalo::win32 {

inline platform::OsHandle ToOsHandle(HANDLE handle) { return reinterpret_cast<platform::OsHandle>(handle); }
inline HANDLE ToHandle(platform::OsHandle handle) { return reinterpret_cast<HANDLE>(handle); }

static_assert(sizeof(platform::OsHandle) == sizeof(HANDLE));

}  // namespace rendalo::win32
