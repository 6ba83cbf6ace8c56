// The virtual machine of `rendalo-probe --virtual`: a fixed disk at C and three optical
// drives of different kinds, of which D is the model the carried firmware is for.
#pragma once

#include <string>

#include "sim/virtual_host.h"

namespace rendalo::probe {

// identity: the carried firmware's identity (vendor 8, product 16, revision 4); the
// drive at D takes its vendor and product. With an empty identity D is a default drive.
void AddVirtualDrives(sim::VirtualHost& host, const std::string& identity);

}  // namespace rendalo::probe
