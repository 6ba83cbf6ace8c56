// FormReport: the update session's report port and window selection over the main
// window's controls. The log is ListBox1, progress is ProgressBar1, the firmware identity
// is Edit1, the drive list is SelDevice, Start and Exit are BitBtn2 and BitBtn3; message
// pumps go to the platform clock.
//
// Every log line passes the printable rule for system text (its fixed words are the
// program's, its device paths and mount points the system's UTF-8); the firmware
// identity, bytes of a file, is shown by the rule for such bytes, and FirmwareIdentity()
// reads back what Edit1 shows.
#pragma once

#include <string>

#include "app/controls.h"
#include "platform/clock.h"
#include "platform/printable_text.h"
#include "update/update_report.h"

namespace rendalo::app {

class FormReport : public update::UpdateReport, public update::WindowSelection {
 public:
  FormReport(FormControls& controls, platform::Clock& clock) : controls_(controls), clock_(clock) {}

  void AddLog(const std::string& text) override {
    controls_.ListBox1.Add(platform::PrintableText(text, platform::TextOrigin::kSystemUtf8));
    controls_.ListBox1.Repaint();
    controls_.ListBox1.SetItemIndex(controls_.ListBox1.Count() - 1);
  }
  void SetProgressRange(int min, int max) override {
    controls_.ProgressBar1.SetMin(min);
    controls_.ProgressBar1.SetMax(max);
  }
  void SetProgress(int position) override { controls_.ProgressBar1.SetPosition(position); }
  void DrawProgress() override { controls_.ProgressBar1.Repaint(); }
  void ProcessMessages() override { clock_.ProcessMessages(); }
  void EnableControl(update::UpdateControl control, bool enabled) override {
    switch (control) {
      case update::UpdateControl::kStart:
        controls_.BitBtn2.SetEnabled(enabled);
        break;
      case update::UpdateControl::kExit:
        controls_.BitBtn3.SetEnabled(enabled);
        break;
      case update::UpdateControl::kDriveList:
        controls_.SelDevice.SetEnabled(enabled);
        if (!enabled) controls_.SelDevice.Repaint();
        break;
    }
  }
  void ShowFirmwareIdentity(const std::string& identity) override {
    controls_.Edit1.SetText(platform::PrintableText(identity));
  }

  std::string FirmwareIdentity() const override { return controls_.Edit1.Text(); }
  int SelectedEntry() const override { return controls_.SelDevice.ItemIndex(); }
  std::string SelectedEntryText() const override {
    return controls_.SelDevice.ItemText(controls_.SelDevice.ItemIndex());
  }

 private:
  FormControls& controls_;
  platform::Clock& clock_;
};

}  // namespace rendalo::app
