// rendalo-probe: the command-line entry. Chooses the host (this machine's drives, or the
// virtual machine with --virtual) and runs the probe on it.
#include <iostream>
#include <string>
#include <vector>

#include "image/carried_firmware.h"
#include "platform/linux/linux_host.h"
#include "sim/virtual_clock.h"
#include "sim/virtual_host.h"
#include "tools/probe/console_boxes.h"
#include "tools/probe/probe.h"
#include "tools/probe/virtual_drives.h"

int main(int argc, char** argv) {
  using namespace rendalo;
  // The program name is dropped; only the arguments are parsed.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const image::FirmwareSlots firmware = image::CarriedFirmware();
  probe::ConsoleBoxes boxes(std::cerr);

  // Parsed here only to choose the host. RunProbe parses the arguments again and reports any usage
  // error itself.
  if (probe::ParseProbeArgs(args).use_virtual) {
    sim::VirtualClock clock;
    sim::VirtualHost host(clock);
    // The virtual drives are given the carried firmware's identity.
    probe::AddVirtualDrives(host, probe::CarriedIdentity(firmware));
    probe::ProbeHost probe_host{host.Host(boxes),
                                [](char letter) { return std::string("virtual drive ") + letter + ":"; }};
    return probe::RunProbe(args, probe_host, firmware, std::cout, std::cerr);
  }
  linux_host::LinuxHost host;
  // Device names come from the Linux host's letter-to-device mapping, and from a fixed "virtual
  // drive X:" text on the virtual host.
  probe::ProbeHost probe_host{host.Host(boxes), [&host](char letter) {
                                return host.Devices().DeviceOfLetter(letter);
                              }};
  return probe::RunProbe(args, probe_host, firmware, std::cout, std::cerr);
}
