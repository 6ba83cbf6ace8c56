// Lists the drive table that discovery builds on a virtual host, on both host paths:
// a quick look at drive access without hardware.
#include <cstdio>
#include <string>

#include "drive/atapi.h"
#include "sim/scripted_boxes.h"
#include "sim/virtual_host.h"

namespace {

using namespace rendalo;

sim::DriveConfig Drive(sim::DriveKind kind, const char* product, const char* revision) {
  sim::DriveConfig config;
  config.kind = kind;
  config.product = product;
  config.revision = revision;
  return config;
}

void Print(const char* title, drive::TAtapi& atapi, sim::ScriptedBoxes& boxes) {
  std::printf("%s: %s path, %d drive(s)\n", title,
              atapi.UsePassThrough() ? "pass-through" : "ASPI", atapi.DriveCount());
  for (int i = 0; i < atapi.DriveCount(); ++i) {
    const drive::TDriveRecord& record = atapi.DriveTable(i);
    std::printf("  [%d] ha %u target %u lun %u  \"%s %s\"\n", i, record.AdapterNo,
                record.TargetNo, record.LunNo, record.IdentityText, record.RevisionText);
  }
  for (const auto& box : boxes.Shown()) std::printf("  message: %s\n", box.text.c_str());
}

}  // namespace

int main() {
  {
    sim::VirtualClock clock;
    sim::VirtualHost host(clock);
    sim::ScriptedBoxes boxes;
    host.SetDriveType('C', platform::kDriveFixed);
    host.AddLetterDrive('D', Drive(sim::DriveKind::kDvdWriter, "QZT-0108A", "1.00"));
    host.AddLetterDrive('E', Drive(sim::DriveKind::kDvdRom, "QZT-0101A", "2.03"));
    auto facilities = host.Host(boxes);
    drive::TAtapi atapi(facilities);
    Print("Drive letters", atapi, boxes);
  }
  {
    sim::VirtualClock clock;
    sim::VirtualHost host(clock);
    sim::ScriptedBoxes boxes;
    host.SetPlatformId(platform::kPlatformWin32Windows);
    host.AddAspiDevice(0, 0, 0, 0);
    host.AddAspiDrive(0, 1, 0, Drive(sim::DriveKind::kCombo, "QZT-0105A", "1.02"));
    host.AddAspiDrive(1, 0, 0, Drive(sim::DriveKind::kCdRw, "QZT-0103A", "1.00"));
    auto facilities = host.Host(boxes);
    drive::TAtapi atapi(facilities);
    Print("ASPI bus", atapi, boxes);
  }
  return 0;
}
