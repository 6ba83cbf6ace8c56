// UpdateReport: the narrow port through which the compatibility rules and the flash
// engine report to the user while an update runs. The window implements it; nothing
// below the window knows which controls stand behind it. The rules see only its
// image::RuleReport part.
//
// Contract: calls come from the user-interface thread only and take effect at once.
// None of them fails.
#pragma once

#include <string>

#include "image/rule_report.h"

namespace rendalo::update {

// The controls an update locks while it runs, so that no second operation can start.
enum class UpdateControl { kStart, kExit, kDriveList };

// Adds to the rules' part (log line, progress, pending messages) what the flash engine
// needs besides.
class UpdateReport : public image::RuleReport {
 public:
  // Draws the progress bar at once, for loops that pump no messages between steps.
  virtual void DrawProgress() = 0;
  // Enables or disables one control. Disabling the drive list also draws it at once, so
  // the user sees it locked before the drive commands that follow.
  virtual void EnableControl(UpdateControl control, bool enabled) = 0;
  // Shows the firmware identity that the identity scan found.
  virtual void ShowFirmwareIdentity(const std::string& identity) = 0;
};

// What the update reads from the window when it needs it: the firmware identity shown
// and the drive list's selection.
class WindowSelection {
 public:
  virtual ~WindowSelection() = default;
  virtual std::string FirmwareIdentity() const = 0;
  // The selected drive list entry, -1 when none is selected.
  virtual int SelectedEntry() const = 0;
  // The selected entry's text, empty when none is selected.
  virtual std::string SelectedEntryText() const = 0;
};

}  // namespace rendalo::update
