// The command blocks the updater sends to a drive: one function per command, each
// filling a 12-byte block from a constant template. Multi-byte arguments go in
// most-significant byte first; a 16-bit argument is taken modulo 65536 and a byte
// argument modulo 256. Every block is sent with a block length of 12, also the 6- and
// 10-byte standard commands, whose remaining bytes stay zero.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rendalo::drive {

using CommandBlock = std::array<std::uint8_t, 12>;

// Direction codes, the ASPI values, used on both host paths.
inline constexpr std::uint8_t DirNone = 0;
inline constexpr std::uint8_t DirIn = 8;
inline constexpr std::uint8_t DirOut = 16;

// Fixed transfer lengths.
inline constexpr std::uint32_t kInquiryLength = 50;
inline constexpr std::uint32_t kRequestSenseLength = 14;
inline constexpr std::uint32_t kCapabilitiesLength = 256;
inline constexpr std::uint32_t kChunkLength = 256;
inline constexpr std::uint32_t kAreaDescriptorLength = 65536;

// The INQUIRY reply's layout, also that of the INQUIRY template a firmware carries. The
// identity is vendor (8 characters) and product (16); the two vendor-specific bytes 38 and
// 39 name the drive family.
inline constexpr std::size_t kInquiryIdentityOffset = 8;
inline constexpr std::size_t kIdentityLength = 24;
inline constexpr std::size_t kProductOffset = 8;  // within the identity
inline constexpr std::size_t kProductLength = 16;
inline constexpr std::size_t kInquiryRevisionOffset = 32;
inline constexpr std::size_t kRevisionLength = 4;
inline constexpr std::size_t kInquiryByte38 = 38;
inline constexpr std::size_t kInquiryByte39 = 39;

// GET EVENT STATUS NOTIFICATION, polled for the media class: the 8-byte reply's event
// class byte and media status byte.
inline constexpr std::uint32_t kMediaEventClassRequest = 0x10;
inline constexpr std::uint32_t kMediaEventLength = 8;
inline constexpr std::size_t kEventClassOffset = 2;
inline constexpr std::uint8_t kEventClassMask = 0x07;
inline constexpr std::uint8_t kMediaEventClass = 0x04;
inline constexpr std::size_t kMediaStatusOffset = 5;
inline constexpr std::uint8_t kMediaTrayOpen = 0x01;
inline constexpr std::uint8_t kMediaPresent = 0x02;

// Vendor command frame: the MODE SENSE (10) opcode, a vendor page, the signature.
inline constexpr std::uint8_t kVendorOpcode = 0x5A;
inline constexpr std::uint8_t kVendorSignature0 = 0x56;
inline constexpr std::uint8_t kVendorSignature1 = 0x45;

inline void put_be16(CommandBlock& block, std::size_t at, std::uint32_t value) {
  block[at] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  block[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

inline void put_u8(CommandBlock& block, std::size_t at, std::uint32_t value) {
  block[at] = static_cast<std::uint8_t>(value & 0xFF);
}

namespace cdb {

// Standard commands.
CommandBlock TestUnitReady();
CommandBlock Inquiry();
CommandBlock RequestSense();
CommandBlock EjectTray();
CommandBlock StopPlayScan();
CommandBlock StopUnit();
CommandBlock ReadCapabilitiesPage();
CommandBlock GetEventStatus(std::uint32_t class_request, std::uint32_t allocation_length);

// Vendor commands.
CommandBlock WriteFirmwareBlock(std::uint32_t mode, std::uint32_t block, std::uint32_t length,
                                std::uint32_t param);
CommandBlock ReadFirmwareChunkRom(std::uint32_t region, std::uint32_t offset);
CommandBlock ReadFirmwareChunk(std::uint32_t region, std::uint32_t offset);
CommandBlock ReadAreaDescriptor();
CommandBlock WriteFirmwareChunk(std::uint32_t region, std::uint32_t offset, std::uint32_t length);
CommandBlock ReadFirmwareWindow(std::uint32_t length);

}  // namespace cdb
}  // namespace rendalo::drive
