// UpdaterContext: everything an updater operation reaches, by reference. The main window
// owns one; tests build one over a virtual drive, in-memory controls and fixture
// firmware. Nothing here is owned by the context.
#pragma once

#include <string>

#include "app/auto_insert_switch.h"
#include "app/controls.h"
#include "app/updater_state.h"
#include "drive/atapi.h"
#include "image/firmware_slots.h"
#include "platform/clock.h"
#include "platform/drive_hold.h"
#include "platform/message_boxes.h"
#include "platform/restart.h"
#include "platform/sleep_inhibitor.h"

namespace rendalo::app {

struct UpdaterContext {
  drive::TAtapi& Atapi;
  platform::Clock& Clock;
  platform::MessageBoxes& Boxes;
  FormControls& Controls;
  UpdaterState& State;
  image::FirmwareSlots Firmware;
  AutoInsertSwitch& AutoInsert;
  platform::SystemRestart& Restart;
  platform::DriveHold& Hold;          // keeps the drive ours during an update
  platform::SleepInhibitor& Awake;    // keeps the machine up while firmware is written

  // Appends a line to the log, draws it at once and selects it.
  void AddLog(const std::string& text) {
    Controls.ListBox1.Add(text);
    Controls.ListBox1.Repaint();
    Controls.ListBox1.SetItemIndex(Controls.ListBox1.Count() - 1);
  }

  // Sets the progress position within whatever range is set now.
  void SetProgress(int position) { Controls.ProgressBar1.SetPosition(position); }
};

}  // namespace rendalo::app
