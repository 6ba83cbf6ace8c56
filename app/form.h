// TForm1: the main window's logic. It owns the updater state and the handlers of every
// control; the view (Win32, Qt or in-memory) owns the controls and forwards its events
// here. Handlers read the same whichever view is under them.
#pragma once

#include <string>

#include "app/controls.h"
#include "app/form_report.h"
#include "app/registry_auto_insert.h"
#include "drive/atapi.h"
#include "image/firmware_slots.h"
#include "platform/clock.h"
#include "platform/drive_hold.h"
#include "platform/message_boxes.h"
#include "platform/registry.h"
#include "platform/restart.h"
#include "platform/sleep_inhibitor.h"
#include "update/updater_context.h"
#include "update/updater_state.h"

namespace rendalo::app {

inline constexpr char kApplicationTitle[] = "Rendalo";
inline constexpr char kVersionCaption[] = "Rendalo V1.10";

// What the window works with besides its controls. Nothing here is owned.
struct FormServices {
  drive::TAtapi& Atapi;
  platform::Clock& Clock;
  platform::MessageBoxes& Boxes;
  platform::Registry& Registry;
  platform::SystemRestart& Restart;
  image::FirmwareSlots Firmware;
  platform::DriveHold& Hold;
  platform::SleepInhibitor& Awake;
};

class TForm1 {
 public:
  TForm1(FormControls& controls, const FormServices& services);
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Event handlers, named control plus event.
  void FormCreate();
  void FormActivate();
  void FormPaint();
  void SelDeviceChange();
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void SpeedButton1Click();
  void StatusBar1DblClick();

  void AddLog(const std::string& text) { context_.AddLog(text); }
  void SetProgress(int position) { context_.SetProgress(position); }

  update::UpdaterState& State() { return state_; }
  update::UpdaterContext& Context() { return context_; }
  FormControls& Controls() { return controls_; }

 private:
  FormControls& controls_;
  drive::TAtapi& atapi_;
  update::UpdaterState state_;
  FormReport report_;
  RegistryAutoInsert auto_insert_;
  update::UpdaterContext context_;
};

}  // namespace rendalo::app
