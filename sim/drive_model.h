// DriveModel: what the virtual host needs of a drive that it puts behind a drive letter
// or an ASPI address. The host hands each command block with its data buffer to
// Execute and turns the Result into what its path reports (a control-call error, an
// ASPI status, the sense bytes). Implementations: VirtualDrive, the stateful model of a
// drive, and ScriptedDrive, a hostile drive whose answers come from a byte script.
//
// Contract for Execute: `data` holds `length` bytes owned by the caller (it may be null
// when length is 0); a drive reads or writes nothing outside them. direction uses the
// ASPI codes: 0 none, 8 in (drive to host), 16 out.
#pragma once

#include <array>
#include <cstdint>

namespace rendalo::sim {

using Cdb = std::array<std::uint8_t, 12>;

class DriveModel {
 public:
  enum class Delivery {
    kDelivered,           // the drive ran the command; status and sense are its answer
    kNotDelivered,        // the request never reached the drive; the host reports `error`
    kDeliveredWithError,  // the drive ran it, but the host call still reports `error`
    kHang,                // the request never completes
  };

  struct Result {
    Delivery delivery = Delivery::kDelivered;
    std::uint8_t status = 0;  // SCSI status: 0 GOOD, 2 CHECK CONDITION, ...
    bool has_sense = false;
    std::array<std::uint8_t, 18> sense{};  // fixed format
    std::uint32_t error = 0;               // host error for the two error deliveries
    std::uint32_t transferred = 0;
  };

  virtual ~DriveModel() = default;

  virtual Result Execute(const Cdb& cdb, std::uint8_t* data, std::uint32_t length,
                         std::uint8_t direction) = 0;
  // A drive that is gone answers no device-type query on the ASPI bus.
  virtual bool Gone() const = 0;
  // Drops whatever the drive recorded of the commands it received.
  virtual void ForgetCommands() {}
};

}  // namespace rendalo::sim
