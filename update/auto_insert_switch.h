// AutoInsertSwitch: switches the system's automatic insert notification of the selected
// drive, as the flash stage needs it on the ASPI path for one drive family. The window
// implements it over the registry.
#pragma once

#include <cstdint>

namespace rendalo::update {

// Results of SetAutoInsertNotification.
inline constexpr std::uint8_t kAutoInsertSwitched = 2;  // written and read back as wanted
inline constexpr std::uint8_t kAutoInsertFailed = 3;
inline constexpr std::uint8_t kAutoInsertAlready = 4;   // already the wanted value

class AutoInsertSwitch {
 public:
  virtual ~AutoInsertSwitch() = default;
  // Finds the selected drive's value; when it equals expected, writes wanted.
  virtual std::uint8_t SetAutoInsertNotification(std::uint8_t expected, std::uint8_t wanted) = 0;
};

}  // namespace rendalo::update
