// An updater over a virtual host: in-memory controls with the window's report port over
// them, the updater state, the carried firmware, and doubles for the auto-insert switch
// and the system restart. Helpers bring a test to the state that start-up leaves behind
// (firmware loaded, one drive listed).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/form_report.h"
#include "app/memory_controls.h"
#include "image/carried_firmware.h"
#include "image/container.h"
#include "image/descramble.h"
#include "tests/support/container_builder.h"
#include "tests/support/host_fixture.h"
#include "update/active_container.h"
#include "update/updater_context.h"

namespace rendalo::testing {

class ScriptedAutoInsert : public update::AutoInsertSwitch {
 public:
  struct Call {
    std::uint8_t expected, wanted;
  };
  std::uint8_t SetAutoInsertNotification(std::uint8_t expected, std::uint8_t wanted) override {
    calls.push_back({expected, wanted});
    if (fail_with_error) throw std::runtime_error("registry value has the wrong type");
    if (results.empty()) return update::kAutoInsertAlready;
    const std::uint8_t result = results.front();
    results.pop_front();
    return result;
  }
  std::deque<std::uint8_t> results;
  std::vector<Call> calls;
  bool fail_with_error = false;  // the registry layer raises an error
};

class RecordingRestart : public platform::SystemRestart {
 public:
  void AcquireRestartRight() override { steps.push_back("right"); }
  void RequestRestart() override { steps.push_back("restart"); }
  std::string Refusal() const override { return refusal; }
  std::vector<std::string> steps;
  std::string refusal;  // what the system answers a request with; empty: accepted
};

// The firmware of a container as the drive holds it after a good update: segment i
// descrambled into region i of eight 64 KiB regions.
inline std::vector<std::uint8_t> FirmwareMemoryOf(const std::uint8_t* container,
                                                  const image::ScrambleKey& key) {
  const image::ContainerHeader header = image::ReadHeader(container);
  std::vector<std::uint8_t> memory(image::kSegmentSlots * image::kSegmentSlotSize, 0);
  for (std::size_t i = 0; i < header.SegmentCount && i < image::kSegmentSlots; ++i) {
    image::PrepareSegment(container, header, i, key, image::SegmentReader::kTransfer,
                          memory.data() + i * image::kSegmentSlotSize);
  }
  return memory;
}

struct UpdaterFixture : HostFixture {
  app::MemoryForm form;
  app::FormControls controls = form.Controls();
  // The window's report port and selection over the in-memory controls.
  app::FormReport report{controls, clock};
  update::UpdaterState state;
  ScriptedAutoInsert auto_insert;
  RecordingRestart restart;
  image::FirmwareSlots firmware = image::CarriedFirmware();
  std::vector<std::uint8_t> own_slots;
  std::unique_ptr<update::UpdaterContext> ctx;

  // Carries the given block of two slots instead of the build's firmware.
  void CarrySlots(std::vector<std::uint8_t> block, image::ScrambleKey key) {
    own_slots = std::move(block);
    firmware = image::FirmwareSlots{own_slots.data(), key};
  }

  // Discovers the drives added so far and builds the updater over the given block of
  // slots (empty: no carried data at all) instead of the build's firmware.
  update::UpdaterContext& Begin(std::vector<std::uint8_t> block = {},
                             image::ScrambleKey key = kFixtureKey) {
    own_slots = std::move(block);
    firmware = image::FirmwareSlots{own_slots.empty() ? nullptr : own_slots.data(), key};
    return StartUpdater();
  }

  // Builds drive access and the updater over the firmware chosen so far.
  update::UpdaterContext& StartUpdater() {
    Start();
    ctx = std::make_unique<update::UpdaterContext>(update::UpdaterContext{
        *atapi, clock, boxes, report, report, state, firmware, auto_insert, restart, hold, awake});
    return *ctx;
  }

  // What start-up leaves when slot 0's firmware matched drive-table entry 0: the header
  // loaded, the identity scanned into Edit1, the drive listed, selected and current.
  update::UpdaterContext& StartAtIdleWindow() {
    update::UpdaterContext& c = StartUpdater();
    update::LoadActiveHeader(c, 0);
    update::ScanImageIdentity(c);
    const drive::TDriveRecord& record = atapi->DriveTable(0);
    form.SelDevice.Add(std::string(record.IdentityText) + " " + record.RevisionText);
    form.SelDevice.SetItemIndex(0);
    state.DeviceMap[0] = 0;
    atapi->SelectDrive(0);
    return c;
  }

  std::vector<std::uint8_t> CarriedFirmwareMemory() const {
    return FirmwareMemoryOf(firmware.Data, firmware.Key);
  }

  const std::vector<std::string>& Log() const { return form.ListBox1.Items(); }
};

}  // namespace rendalo::testing
