// The firmware this build carries: the two container slots linked into the program as
// one block of static data, with the descrambling constants chosen with the container.
// Defined by the source that the build generates from the chosen container
// (rendalo_firmware, see image/carried_firmware.cmake).
#pragma once

#include <cstdint>

#include "image/firmware_slots.h"

namespace rendalo::image {

FirmwareSlots CarriedFirmware();

}  // namespace rendalo::image
