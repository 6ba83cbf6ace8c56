// PORTING: LibraryLoader and AspiLibrary on Windows, over the ASPI for Win32 layer.
//
//  - LoadAspiLibrary(path) is LoadLibraryA(path). On success both entry points are looked
//    up by name with GetProcAddress; an entry point the library lacks is reported by
//    HasEntryPoint and never called. Destroying the library calls FreeLibrary.
//  - GetASPI32SupportInfo() and SendASPI32Command(srb) call the layer's exports, which
//    take the C calling convention. The request block is handed over as it is: its
//    layout is the 32-bit one of aspi_blocks.h, checked against the published offsets in
//    block_layout_checks.h. The layer may finish a request later, on a thread of its
//    own, and then signals the event in SRB_PostProc; the block must outlive that.
#pragma once

#include <memory>
#include <string>

#include "platform/library_loader.h"

namespace rendalo::win32 {

class Win32LibraryLoader : public platform::LibraryLoader {
 public:
  std::unique_ptr<platform::AspiLibrary> LoadAspiLibrary(const std::string& path) override;
};

}  // namespace rendalo::win32
