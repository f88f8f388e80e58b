// The clock's two pendulum images, 48 x 120 bit images, built from the
// constant texts "bald" and "balg" that converter wrote.
#pragma once

#include <array>
#include <cstdint>

namespace clockface {

constexpr std::size_t kPendulumBytes = 2886;
extern const std::array<std::uint8_t, kPendulumBytes> bald;
extern const std::array<std::uint8_t, kPendulumBytes> balg;

}  // namespace clockface
