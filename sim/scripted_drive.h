// ScriptedDrive: a hostile drive. Every command it receives takes its answer from a byte
// script: one action byte, then whatever bytes that action needs. The well-behaved drive
// behind it (a VirtualDrive, "the model") answers when the script says so or has run
// out, so a run can get as deep as a real update while any single answer may be anything
// a drive or a host could produce: any status byte, any sense triple, any reply bytes, a
// request that never arrives or never ends, a drive that is gone.
//
// Actions, by the action byte modulo 8:
//   0-3  the model answers.
//   4    the model answers, then the script patches the reply: a count n, then n
//        patches of a two-byte position (big-endian, modulo the length) and a value.
//   5    the script answers alone: a status byte; a sense byte whose bit 0 says that
//        sense data follows as key, ASC and ASCQ; a fill count n and n bytes that fill the
//        whole buffer of a data-in command over and over (zeros when n is 0).
//   6    the request never reaches the drive; the next byte picks the host's error.
//   7    the next byte picks: the model runs it but the host call reports an error; the
//        request hangs; the drive is gone from now on; the model turns busy for a while
//        (a third byte sets how long) and answers.
// Missing bytes read as zero.
//
// Whatever the action, the drive reads every byte of the buffer that a command announces,
// and a scripted answer writes every byte of a data-in buffer, so a length that outruns
// its buffer shows up under AddressSanitizer.
//
// Its firmware memory is what it reports: after every firmware-chunk read the bytes that
// the caller's buffer holds land in PresentedMemory() at that region and offset. Before
// any read it is the model's memory. A verification of this drive can be held to it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/drive_model.h"
#include "sim/virtual_drive.h"

namespace rendalo::sim {

class ScriptedDrive : public DriveModel {
 public:
  // A run that sends more commands than this is taken to be endless: the drive stops
  // the process with a message (an updater that loops forever would otherwise hang the
  // harness instead of failing it).
  static constexpr std::uint64_t kCommandLimit = 200000;

  // The script is borrowed and must outlive the drive.
  ScriptedDrive(std::span<const std::uint8_t> script, std::unique_ptr<VirtualDrive> model);
  ~ScriptedDrive() override;

  Result Execute(const Cdb& cdb, std::uint8_t* data, std::uint32_t length,
                 std::uint8_t direction) override;
  bool Gone() const override { return gone_ || model_->Gone(); }
  void ForgetCommands() override { model_->ForgetCommands(); }

  VirtualDrive& Model() { return *model_; }
  std::uint64_t CommandCount() const { return commands_; }
  // Bytes of the script not used yet.
  std::size_t ScriptLeft() const { return script_.size() - position_; }

  std::span<const std::uint8_t> PresentedMemory() const { return presented_; }
  // 16-bit byte sum of the first lengths[i] bytes of presented region i.
  std::uint16_t PresentedSum(std::span<const std::uint16_t> lengths) const;

 private:
  std::uint8_t Next();
  Result Scripted(std::uint8_t* data, std::uint32_t length, std::uint8_t direction);
  void Patch(std::uint8_t* data, std::uint32_t length);
  void Present(const Cdb& cdb, const std::uint8_t* data, std::uint32_t length);

  std::span<const std::uint8_t> script_;
  std::size_t position_ = 0;
  std::unique_ptr<VirtualDrive> model_;
  std::vector<std::uint8_t> presented_;
  std::vector<std::uint8_t> announced_;  // the last command's buffer, read whole
  std::uint64_t commands_ = 0;
  bool gone_ = false;
};

}  // namespace rendalo::sim
