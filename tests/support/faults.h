// Builders for the faults a test injects into a virtual drive.
#pragma once

#include "sim/virtual_drive.h"

namespace rendalo::testing {

// Shared matchers for the commands tests fault most often, passed as the match argument of the
// builders below.
inline const sim::CommandMatch kTestUnitReady = sim::Opcode(0x00);
inline const sim::CommandMatch kWriteBlock = sim::VendorCommand(0x38, 0xA0);
inline const sim::CommandMatch kReadChunk = sim::VendorCommand(0x38, 0x11);
inline const sim::CommandMatch kReadChunkRom = sim::VendorCommand(0x32, 0x10);

// A fault of `kind` on the commands `match` names, after `skip` of them, `times` times.
inline sim::Fault FaultOn(sim::CommandMatch match, sim::Fault::Kind kind, int skip = 0, int times = 1) {
  // Fills only the fields common to every kind; each builder below then sets the one field its
  // kind carries. With skip 2 and times 1, the third matching command faults and every later one
  // passes.
  sim::Fault fault;
  fault.match = std::move(match);
  fault.kind = kind;
  fault.skip = skip;
  fault.times = times;
  return fault;
}

inline sim::Fault SenseOn(sim::CommandMatch match, sim::Sense sense, int skip = 0, int times = 1) {
  // The sense data to answer with; skip and times work as in FaultOn.
  sim::Fault fault = FaultOn(std::move(match), sim::Fault::Kind::kSense, skip, times);
  fault.sense = sense;
  return fault;
}

inline sim::Fault StatusOn(sim::CommandMatch match, std::uint8_t status, int skip = 0, int times = 1) {
  sim::Fault fault = FaultOn(std::move(match), sim::Fault::Kind::kStatus, skip, times);
  fault.status = status;
  return fault;
}

inline sim::Fault TransportOn(sim::CommandMatch match, std::uint32_t error, int skip = 0, int times = 1) {
  sim::Fault fault = FaultOn(std::move(match), sim::Fault::Kind::kTransport, skip, times);
  fault.error = error;
  return fault;
}

// Takes no skip or times, so the fault hits the first matching command once.
inline sim::Fault DeliveredWithErrorOn(sim::CommandMatch match, std::uint32_t error) {
  sim::Fault fault = FaultOn(std::move(match), sim::Fault::Kind::kDeliveredWithError);
  fault.error = error;
  return fault;
}

}  // namespace rendalo::testing
