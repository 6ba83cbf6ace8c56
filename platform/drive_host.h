// DriveHost: the host facilities that drive access needs, handed over by reference.
// The program's entry builds the real ones; tests build the virtual host. Nothing here
// is owned: every facility outlives the drive-access object that uses it.
#pragma once

#include "platform/clock.h"
#include "platform/device_io.h"
#include "platform/events.h"
#include "platform/library_loader.h"
#include "platform/message_boxes.h"
#include "platform/system_errors.h"
#include "platform/system_info.h"

namespace rendalo::platform {

struct DriveHost {
  SystemInfo& system;
  LibraryLoader& libraries;
  DeviceIo& devices;
  Events& events;
  SystemErrors& errors;
  Clock& clock;
  MessageBoxes& boxes;
};

}  // namespace rendalo::platform
