// A main window over in-memory controls and a virtual host: the drives a test adds, the
// carried firmware (or fixture slots), an in-memory registry.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/form.h"
#include "sim/memory_registry.h"
#include "tests/support/drive_builder.h"
#include "tests/support/updater_fixture.h"

namespace rendalo::testing {

// Shares the updater fixture's controls, firmware and doubles; the window brings its own
// state.
struct FormFixture : UpdaterFixture {
  sim::MemoryRegistry registry;
  std::unique_ptr<app::TForm1> window;

  // Discovery, then the window is created (FormCreate has not run yet).
  app::TForm1& CreateWindow() {
    Start();
    window = std::make_unique<app::TForm1>(
        controls, app::FormServices{*atapi, clock, boxes, registry, restart, firmware, hold, awake});
    return *window;
  }

  std::vector<std::string> Entries() const {
    std::vector<std::string> entries;
    for (int i = 0; i < form.SelDevice.Count(); ++i) entries.push_back(form.SelDevice.ItemText(i));
    return entries;
  }
};

}  // namespace rendalo::testing
