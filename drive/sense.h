// Sense data of the last command, decoded once from fixed-format sense bytes, and the
// conditions the updater acts on, named once.
#pragma once

#include <cstdint>

namespace rendalo::drive {

// The sense key byte is kept whole (its filemark/EOM/ILI flag bits included), and the
// conditions below compare it whole: a key byte 25h is not an illegal request, nor 22h
// a drive that is not ready. WithoutKeyFlags gives the key alone where that is wanted.
struct SenseTriple {
  std::uint8_t key = 0;
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
  friend bool operator==(const SenseTriple&, const SenseTriple&) = default;
};

// Takes bytes 2, 12 and 13 of fixed-format sense data (at least 14 bytes).
inline SenseTriple DecodeFixedSense(const std::uint8_t* sense) {
  return {sense[2], sense[12], sense[13]};
}

// Sense keys.
inline constexpr std::uint8_t kKeyNoSense = 0x00;
inline constexpr std::uint8_t kKeyNotReady = 0x02;
inline constexpr std::uint8_t kKeyIllegalRequest = 0x05;
inline constexpr std::uint8_t kKeyUnitAttention = 0x06;
inline constexpr std::uint8_t kKeyFlags = 0xF0;  // filemark, end of medium, incorrect length

// Additional sense codes and qualifiers.
inline constexpr std::uint8_t kAscLogicalUnitNotReady = 0x04;
inline constexpr std::uint8_t kAscqBecomingReady = 0x01;
inline constexpr std::uint8_t kAscParameterListLength = 0x1A;
inline constexpr std::uint8_t kAscMediumMayHaveChanged = 0x28;
inline constexpr std::uint8_t kAscResetOccurred = 0x29;
inline constexpr std::uint8_t kAscMediumNotPresent = 0x3A;
inline constexpr std::uint8_t kAscqTrayClosed = 0x01;
inline constexpr std::uint8_t kAscqTrayOpen = 0x02;

inline bool NoSense(const SenseTriple& s) { return s.key == kKeyNoSense; }
inline bool NotReady(const SenseTriple& s) { return s.key == kKeyNotReady; }
inline bool IllegalRequest(const SenseTriple& s) { return s.key == kKeyIllegalRequest; }
inline bool UnitAttention(const SenseTriple& s) { return s.key == kKeyUnitAttention; }

// No sense key and no additional sense code; the qualifier is not looked at.
inline bool NothingReported(const SenseTriple& s) { return NoSense(s) && s.asc == 0; }

// Not ready, medium not present (2/3A), whatever the qualifier says about the tray.
inline bool MediumAbsent(const SenseTriple& s) {
  return NotReady(s) && s.asc == kAscMediumNotPresent;
}

// Not ready, logical unit not ready (2/04), and its "becoming ready" case (2/04/01).
inline bool LogicalUnitNotReady(const SenseTriple& s) {
  return NotReady(s) && s.asc == kAscLogicalUnitNotReady;
}
inline bool BecomingReady(const SenseTriple& s) {
  return LogicalUnitNotReady(s) && s.ascq == kAscqBecomingReady;
}

// Illegal request, parameter list length error (5/1A/00).
inline bool ParameterListLengthError(const SenseTriple& s) {
  return s == SenseTriple{kKeyIllegalRequest, kAscParameterListLength, 0x00};
}

// ASC 28h (medium may have changed) or 29h (power on or reset), with any key.
inline bool MediumChangedOrReset(const SenseTriple& s) {
  return s.asc == kAscMediumMayHaveChanged || s.asc == kAscResetOccurred;
}

// The triple with the key byte's flag bits cleared.
inline SenseTriple WithoutKeyFlags(const SenseTriple& s) {
  return {static_cast<std::uint8_t>(s.key & ~kKeyFlags), s.asc, s.ascq};
}

}  // namespace rendalo::drive
