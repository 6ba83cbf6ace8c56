// The update session's view of the carried firmware: which slots are filled, the active
// slot and its header copy, segment bytes of the active slot, and the identity scan that
// shows the firmware's identity. All work on the slots in memory and never write into
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "update/updater_context.h"

namespace rendalo::update {

// Filled slots of the carried block: 0, 1 or 2. A slot whose header names no segment or
// more than eight does not count as filled (see CarriesUsableFirmware).
int CountContainers(const UpdaterContext& ctx);

// Makes slot 0 or 1 the ActiveContainer and copies its header into ActiveHeader, values
// as they stand. Any other slot number changes nothing.
void LoadActiveHeader(UpdaterContext& ctx, int slot);

// The stored bytes of segment i of the ActiveContainer (empty before LoadActiveHeader or
// for i outside the eight slots).
std::span<const std::uint8_t> SegmentBytes(const UpdaterContext& ctx, std::size_t i);

// Reads the firmware identity out of segment 0 of the ActiveContainer. When a template is
// found: the report shows the identity, ImageInquiryByte38/39 take the template's bytes,
// and for the marker-check model DesignMarkerFound is set if the window holds the design
// marker. Without a template (or before LoadActiveHeader) nothing changes.
void ScanImageIdentity(UpdaterContext& ctx);

}  // namespace rendalo::update
