/*
 * Builds each 12-byte command block by copying a constant template and writing the caller's
 * arguments into fixed byte positions with put_u8 and put_be16. The templates sit in an anonymous
 * namespace, so callers only ever get copies. The vendor commands share one frame from Vendor and
 * differ only in their page and function bytes. TAtapi's wrappers pass these blocks to
 * ExecuteCommand.
 */
#include "drive/command_set.h"

namespace rendalo::drive::cdb {
namespace {

constexpr CommandBlock kTestUnitReady{0x00};
// Byte 4 is the allocation length, 32h = 50, the same as kInquiryLength, so the reply never
// exceeds the caller's INQUIRY buffer.
constexpr CommandBlock kInquiry{0x12, 0x00, 0x00, 0x00, 0x32};
// Byte 4, 0Eh = 14, matches kRequestSenseLength, the fixed-format size that DecodeFixedSense
// needs.
constexpr CommandBlock kRequestSense{0x03, 0x00, 0x00, 0x00, 0x0E};
constexpr CommandBlock kEjectTray{0x1B, 0x00, 0x00, 0x00, 0x02};
constexpr CommandBlock kStopPlayScan{0x4E};
constexpr CommandBlock kStopUnit{0x1B};
// Bytes 7 and 8 form the big-endian allocation length 0100h = 256, matching kCapabilitiesLength.
constexpr CommandBlock kModeSenseCapabilities{0x5A, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00};
constexpr CommandBlock kGetEventStatus{0x4A, 0x01};

// Byte 1 stays zero, and bytes 6 to 11 stay zero until a builder below fills them.
constexpr CommandBlock Vendor(std::uint8_t page, std::uint8_t function) {
  return {kVendorOpcode, 0x00, page, kVendorSignature0, kVendorSignature1, function};
}

// Vendor pages and functions.
constexpr CommandBlock kWriteFirmwareBlock = Vendor(0x38, 0xA0);
constexpr CommandBlock kReadFirmwareChunkRom = Vendor(0x32, 0x10);
constexpr CommandBlock kReadFirmwareChunk = Vendor(0x38, 0x11);
constexpr CommandBlock kReadAreaDescriptor = Vendor(0x38, 0xA3);
constexpr CommandBlock kWriteFirmwareChunk = Vendor(0x38, 0xA2);
constexpr CommandBlock kReadFirmwareWindow = Vendor(0x33, 0x10);

}  // namespace

CommandBlock TestUnitReady() { return kTestUnitReady; }
CommandBlock Inquiry() { return kInquiry; }
CommandBlock RequestSense() { return kRequestSense; }
CommandBlock EjectTray() { return kEjectTray; }
CommandBlock StopPlayScan() { return kStopPlayScan; }
CommandBlock StopUnit() { return kStopUnit; }
CommandBlock ReadCapabilitiesPage() { return kModeSenseCapabilities; }

CommandBlock GetEventStatus(std::uint32_t class_request, std::uint32_t allocation_length) {
  CommandBlock block = kGetEventStatus;
  // Example: class_request 10h goes whole into byte 4, and allocation_length 8 lands as 00h 08h in
  // bytes 7 and 8.
  put_u8(block, 4, class_request);
  put_be16(block, 7, allocation_length);
  return block;
}

CommandBlock WriteFirmwareBlock(std::uint32_t mode, std::uint32_t block_selector,
                                std::uint32_t length, std::uint32_t param) {
  CommandBlock block = kWriteFirmwareBlock;
  put_u8(block, 6, mode);
  put_u8(block, 7, block_selector);
  put_be16(block, 8, length);
  put_be16(block, 10, param);
  return block;
}

// The region goes into byte 8 here but into byte 9 in ReadFirmwareChunk, so the two layouts are
// not interchangeable; ReadFirmwareChunkAs picks one by drive kind.
CommandBlock ReadFirmwareChunkRom(std::uint32_t region, std::uint32_t offset) {
  CommandBlock block = kReadFirmwareChunkRom;
  put_be16(block, 6, offset);
  put_u8(block, 8, region);
  return block;
}

CommandBlock ReadFirmwareChunk(std::uint32_t region, std::uint32_t offset) {
  CommandBlock block = kReadFirmwareChunk;
  put_be16(block, 6, offset);
  put_u8(block, 9, region);
  return block;
}

CommandBlock ReadAreaDescriptor() { return kReadAreaDescriptor; }

// Example: offset 0180h with length 128 gives 01h 80h in bytes 8 and 9 and 80h in byte 11; a
// length above 255 wraps modulo 256.
CommandBlock WriteFirmwareChunk(std::uint32_t region, std::uint32_t offset, std::uint32_t length) {
  CommandBlock block = kWriteFirmwareChunk;
  put_u8(block, 7, region);
  put_be16(block, 8, offset);
  put_u8(block, 11, length);
  return block;
}

CommandBlock ReadFirmwareWindow(std::uint32_t length) {
  CommandBlock block = kReadFirmwareWindow;
  put_be16(block, 8, length);
  return block;
}

}  // namespace rendalo::drive::cdb
