// A virtual drive's configuration by its identity; everything else keeps DriveConfig's
// defaults (a DVD writer, tray closed and empty).
#pragma once

#include <string>

#include "sim/virtual_drive.h"

namespace rendalo::testing {

inline sim::DriveConfig DriveModel(const std::string& product, const std::string& revision = "1.00",
                                   const std::string& vendor = "VELK") {
  sim::DriveConfig config;
  config.vendor = vendor;
  config.product = product;
  config.revision = revision;
  return config;
}

}  // namespace rendalo::testing
