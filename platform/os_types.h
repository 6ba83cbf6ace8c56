// Values shared by every host facility: handles, the system's error codes and the
// message-box flags the program uses. They carry the host's own numbers so that the
// Windows implementation passes them through unchanged and every other host maps to them.
#pragma once

#include <cstdint>

namespace rendalo::platform {

// An opened OS object (device, event). 0 means "none"; kInvalidHandle is what a
// failed device open returns.
using OsHandle = std::uintptr_t;
inline constexpr OsHandle kNoHandle = 0;
inline constexpr OsHandle kInvalidHandle = ~OsHandle{0};

// Platform ids as the version query reports them.
inline constexpr std::uint32_t kPlatformWin32Windows = 1;  // ASPI path
inline constexpr std::uint32_t kPlatformWin32Nt = 2;       // pass-through path

// System error codes that the drive transport tells apart.
namespace error {
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kFileNotFound = 2;
inline constexpr std::uint32_t kInvalidHandle = 6;
inline constexpr std::uint32_t kNotReady = 21;
inline constexpr std::uint32_t kGenFailure = 31;
inline constexpr std::uint32_t kInvalidParameter = 87;
inline constexpr std::uint32_t kSemTimeout = 121;
inline constexpr std::uint32_t kInsufficientBuffer = 122;
inline constexpr std::uint32_t kAlreadyExists = 183;
inline constexpr std::uint32_t kMoreData = 234;
inline constexpr std::uint32_t kIoDevice = 1117;
inline constexpr std::uint32_t kDeviceNotConnected = 1167;
inline constexpr std::uint32_t kAccessDenied = 5;
}  // namespace error

// Drive types reported for a root path.
inline constexpr std::uint32_t kDriveNoRootDir = 1;
inline constexpr std::uint32_t kDriveFixed = 3;
inline constexpr std::uint32_t kDriveCdrom = 5;

}  // namespace rendalo::platform
