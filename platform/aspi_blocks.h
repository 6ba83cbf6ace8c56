// The request blocks of ASPI for Win32, in the published byte-packed layout.
// Pointer-sized fields follow the process's pointer size; the 32-bit layout, the one a
// real ASPI layer uses, is checked at compile time below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rendalo::platform {

// SRB_Cmd values.
inline constexpr std::uint8_t kScHaInquiry = 0;
inline constexpr std::uint8_t kScGetDevType = 1;
inline constexpr std::uint8_t kScExecScsiCmd = 2;
inline constexpr std::uint8_t kScAbortSrb = 3;

// SRB_Status values.
inline constexpr std::uint8_t kSsPending = 0x00;
inline constexpr std::uint8_t kSsComp = 0x01;
inline constexpr std::uint8_t kSsAborted = 0x02;
inline constexpr std::uint8_t kSsErr = 0x04;
inline constexpr std::uint8_t kSsNoDevice = 0x82;

// SRB_Flags values.
inline constexpr std::uint8_t kSrbDirScsi = 0x00;
inline constexpr std::uint8_t kSrbDirIn = 0x08;
inline constexpr std::uint8_t kSrbDirOut = 0x10;
inline constexpr std::uint8_t kSrbEventNotify = 0x40;

inline constexpr std::uint8_t kDtypeCdrom = 5;
inline constexpr std::uint8_t kSenseLen = 14;

// Host adapter status: the request never reached the target.
inline constexpr std::uint8_t kHaStatSelectionTimeout = 0x11;

#pragma pack(push, 1)
struct SrbGdevBlock {
  std::uint8_t SRB_Cmd;
  std::uint8_t SRB_Status;
  std::uint8_t SRB_HaId;
  std::uint8_t SRB_Flags;
  std::uint32_t SRB_Hdr_Rsvd;
  std::uint8_t SRB_Target;
  std::uint8_t SRB_Lun;
  std::uint8_t SRB_DeviceType;
  std::uint8_t SRB_Rsvd1;
};

struct SrbExecScsiCmd {
  std::uint8_t SRB_Cmd;
  std::uint8_t SRB_Status;
  std::uint8_t SRB_HaId;
  std::uint8_t SRB_Flags;
  std::uint32_t SRB_Hdr_Rsvd;
  std::uint8_t SRB_Target;
  std::uint8_t SRB_Lun;
  std::uint16_t SRB_Rsvd1;
  std::uint32_t SRB_BufLen;
  std::uint8_t* SRB_BufPointer;
  std::uint8_t SRB_SenseLen;
  std::uint8_t SRB_CDBLen;
  std::uint8_t SRB_HaStat;
  std::uint8_t SRB_TargStat;
  void* SRB_PostProc;
  std::uint8_t SRB_Rsvd2[20];
  std::uint8_t CDBByte[16];
  std::uint8_t SenseArea[kSenseLen + 2];
};

struct SrbAbort {
  std::uint8_t SRB_Cmd;
  std::uint8_t SRB_Status;
  std::uint8_t SRB_HaId;
  std::uint8_t SRB_Flags;
  std::uint32_t SRB_Hdr_Rsvd;
  void* SRB_ToAbort;
};
#pragma pack(pop)

static_assert(sizeof(SrbGdevBlock) == 12);
static_assert(offsetof(SrbExecScsiCmd, SRB_BufLen) == 12);
static_assert(offsetof(SrbExecScsiCmd, SRB_BufPointer) == 16);

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(SrbExecScsiCmd, SRB_SenseLen) == 20);
static_assert(offsetof(SrbExecScsiCmd, SRB_TargStat) == 23);
static_assert(offsetof(SrbExecScsiCmd, SRB_PostProc) == 24);
static_assert(offsetof(SrbExecScsiCmd, CDBByte) == 48);
static_assert(offsetof(SrbExecScsiCmd, SenseArea) == 64);
static_assert(sizeof(SrbExecScsiCmd) == 80);
static_assert(sizeof(SrbAbort) == 12);
#endif

// The event handle travels in SRB_PostProc.
inline void* EventToPostProc(std::uintptr_t event) { return reinterpret_cast<void*>(event); }
inline std::uintptr_t PostProcToEvent(void* post) { return reinterpret_cast<std::uintptr_t>(post); }

}  // namespace rendalo::platform
