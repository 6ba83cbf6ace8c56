// MessageBoxes: modal questions and notices without an owner window.
//
// Contract:
//  - Show(text, caption, style) shows text under caption and blocks until the user
//    answers; it returns the button pressed (kIdOk, kIdCancel). Closing the box
//    without a button counts as Cancel where there is one, as OK otherwise.
//    style is an OR of the kMb* flags below.
#pragma once

#include <cstdint>
#include <string>

namespace rendalo::platform {

inline constexpr std::uint32_t kMbOk = 0x0000;
inline constexpr std::uint32_t kMbOkCancel = 0x0001;
inline constexpr std::uint32_t kMbIconError = 0x0010;
inline constexpr std::uint32_t kMbIconWarning = 0x0030;
inline constexpr std::uint32_t kMbSystemModal = 0x1000;

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual int Show(const std::string& text, const std::string& caption,
                   std::uint32_t style) = 0;
};

}  // namespace rendalo::platform
