/*
 * Fills a virtual host with the --virtual machine: a fixed disk at C and optical drives at D, E
 * and F, of three kinds and tray states.
 */
#include "tools/probe/virtual_drives.h"

namespace rendalo::probe {

void AddVirtualDrives(sim::VirtualHost& host, const std::string& identity) {
  host.SetDriveType('C', platform::kDriveFixed);

  sim::DriveConfig matching;
  matching.kind = sim::DriveKind::kDvdWriter;
  // D's vendor and product are the identity's first 8 and next 16 characters, e.g. "VELK    " and
  // "QZT-0108A       "; a shorter identity leaves both at their defaults.
  if (identity.size() >= 24) {
    matching.vendor = identity.substr(0, 8);
    matching.product = identity.substr(8, 16);
  }
  matching.revision = "1.00";
  matching.tray = sim::Tray::kClosedWithDisc;
  host.AddLetterDrive('D', matching);

  sim::DriveConfig reader;
  reader.kind = sim::DriveKind::kDvdRom;
  reader.product = "QZT-0101A";
  reader.revision = "2.03";
  reader.inquiry_byte38 = 'R';
  reader.inquiry_byte39 = '0';
  reader.tray = sim::Tray::kOpen;
  host.AddLetterDrive('E', reader);

  sim::DriveConfig combo;
  combo.kind = sim::DriveKind::kCombo;
  combo.product = "QZT-0105A";
  combo.revision = "1.02";
  combo.inquiry_byte38 = 'B';
  combo.inquiry_byte39 = 'C';
  combo.tray = sim::Tray::kClosedEmpty;
  host.AddLetterDrive('F', combo);
}

}  // namespace rendalo::probe
