// SetAutoInsertNotification over the registry: finds the selected drive's device key
// below Enum\SCSI by its identity and revision and switches its one-byte
// AutoInsertNotification value.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "app/controls.h"
#include "drive/atapi.h"
#include "platform/message_boxes.h"
#include "platform/registry.h"
#include "update/auto_insert_switch.h"
#include "update/updater_state.h"

namespace rendalo::app {

// Raised when a registry value has a type or size the switch cannot take, or a write
// fails. It travels to the standard error display.
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The class key path of a drive: "Enum\SCSI\" followed by its 24-character identity
// with underscores for spaces and the first character of its revision.
std::string DeviceKeyPath(const drive::TDriveRecord& drive);

class RegistryAutoInsert : public update::AutoInsertSwitch {
 public:
  RegistryAutoInsert(platform::Registry& registry, platform::MessageBoxes& boxes,
                     const drive::TAtapi& atapi, const ComboControl& sel_device,
                     const update::UpdaterState& state)
      : registry_(registry), boxes_(boxes), atapi_(atapi), sel_device_(sel_device), state_(state) {}

  std::uint8_t SetAutoInsertNotification(std::uint8_t expected, std::uint8_t wanted) override;

 private:
  const drive::TDriveRecord* SelectedDrive() const;

  platform::Registry& registry_;
  platform::MessageBoxes& boxes_;
  const drive::TAtapi& atapi_;
  const ComboControl& sel_device_;
  const update::UpdaterState& state_;
};

}  // namespace rendalo::app
