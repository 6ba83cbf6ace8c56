// LibraryLoader and AspiLibrary: loading the ASPI layer at run time.
//
// Contract:
//  - LibraryLoader::LoadAspiLibrary(path) loads the library file at path and
//    returns it, or nullptr when it cannot be loaded. The caller owns the result;
//    destroying it unloads the library.
//  - AspiLibrary::HasEntryPoint(name) tells whether the library exports name
//    ("GetASPI32SupportInfo" or "SendASPI32Command"). The two calls below may only
//    be made for an entry point that is present.
//  - GetASPI32SupportInfo() returns the support word: low byte the number of host
//    adapters, next byte the status.
//  - SendASPI32Command(srb) hands one request block (see aspi_blocks.h) to the
//    layer. The block belongs to the caller and must stay valid until the request
//    has ended: the layer may write SRB_Status, the data buffer and the sense area
//    later and then signals the event in SRB_PostProc. The result is the status the
//    layer gave at once (often SS_PENDING).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace rendalo::platform {

class AspiLibrary {
 public:
  virtual ~AspiLibrary() = default;
  virtual bool HasEntryPoint(const char* name) const = 0;
  virtual std::uint32_t GetASPI32SupportInfo() = 0;
  virtual std::uint32_t SendASPI32Command(void* srb) = 0;
};

class LibraryLoader {
 public:
  virtual ~LibraryLoader() = default;
  virtual std::unique_ptr<AspiLibrary> LoadAspiLibrary(const std::string& path) = 0;
};

}  // namespace rendalo::platform
