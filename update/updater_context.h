// UpdaterContext: everything an update operation reaches, by reference. The main window
// owns one; tests and tools build one over a virtual drive, in-memory controls behind the
// window's report and fixture firmware. Nothing here is owned by the context.
#pragma once

#include <string>

#include "drive/atapi.h"
#include "image/firmware_slots.h"
#include "platform/clock.h"
#include "platform/drive_hold.h"
#include "platform/message_boxes.h"
#include "platform/restart.h"
#include "platform/sleep_inhibitor.h"
#include "update/auto_insert_switch.h"
#include "update/update_report.h"
#include "update/updater_state.h"

namespace rendalo::update {

struct UpdaterContext {
  drive::TAtapi& Atapi;
  platform::Clock& Clock;
  platform::MessageBoxes& Boxes;
  UpdateReport& Report;
  const WindowSelection& Selection;
  UpdaterState& State;
  image::FirmwareSlots Firmware;
  AutoInsertSwitch& AutoInsert;
  platform::SystemRestart& Restart;
  platform::DriveHold& Hold;          // keeps the drive ours during an update
  platform::SleepInhibitor& Awake;    // keeps the machine up while firmware is written

  void AddLog(const std::string& text) { Report.AddLog(text); }
  void SetProgress(int position) { Report.SetProgress(position); }
};

}  // namespace rendalo::update
