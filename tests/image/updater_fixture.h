// An updater context over a virtual host, in-memory controls and fixture firmware: what
// the image operations need, with the drive table built from the drives a test adds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/memory_controls.h"
#include "app/updater_context.h"
#include "tests/support/container_builder.h"
#include "tests/support/host_fixture.h"

namespace rendalo::testing {

class UnusedAutoInsert : public app::AutoInsertSwitch {
 public:
  std::uint8_t SetAutoInsertNotification(std::uint8_t, std::uint8_t) override {
    return app::kAutoInsertAlready;
  }
};

class UnusedRestart : public platform::SystemRestart {
 public:
  void AcquireRestartRight() override {}
  void RequestRestart() override {}
};

struct UpdaterFixture : HostFixture {
  app::MemoryForm form;
  app::FormControls controls = form.Controls();
  app::UpdaterState state;
  UnusedAutoInsert auto_insert;
  UnusedRestart restart;
  std::vector<std::uint8_t> slots;
  std::unique_ptr<app::UpdaterContext> ctx;

  // Discovers the drives added so far and builds the context over the given slots (none:
  // no carried data).
  app::UpdaterContext& Begin(std::vector<std::uint8_t> block = {},
                             image::ScrambleKey key = kFixtureKey) {
    slots = std::move(block);
    Start();
    ctx.reset(new app::UpdaterContext{*atapi, clock, boxes, controls, state,
                                      image::FirmwareSlots{slots.empty() ? nullptr : slots.data(), key},
                                      auto_insert, restart});
    return *ctx;
  }

  const std::vector<std::string>& Log() const { return form.ListBox1.Items(); }
};

}  // namespace rendalo::testing
