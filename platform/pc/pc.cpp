// Port I/O of the PC: each address to the unit that decodes it.
#include "platform/pc/pc.h"

namespace pcx16 {

void Pc::Out8(std::uint16_t port, std::uint8_t value) {
  if (port >= 0x3C0 && port <= 0x3DF) {
    vga.Out8(port, value);
  } else if (port == 0x42 || port == 0x43 || port == 0x61) {
    speaker.Out8(port, value);
  }
}

void Pc::OutPair(std::uint16_t port, std::uint16_t value) {
  Out8(port, static_cast<std::uint8_t>(value & 0xFF));
  Out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

std::uint8_t Pc::In8(std::uint16_t port) {
  if (port >= 0x3C0 && port <= 0x3DF) return vga.In8(port);
  if (port == 0x42 || port == 0x43 || port == 0x61) return speaker.In8(port);
  return 0xFF;
}

}  // namespace pcx16
