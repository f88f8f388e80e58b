// The PC the programs run on: the adapter, BIOS, DOS, keyboard, speaker and
// the time of day, over one host. A test creates a fresh PC, drives it with
// keys and time, and inspects it afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/pc/bios.h"
#include "platform/pc/dos.h"
#include "platform/pc/host.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/speaker.h"
#include "platform/pc/timer.h"
#include "platform/pc/vga.h"
#include "platform/pc/watch.h"

namespace pcx16 {

struct PcConfig {
  // Folder that DOS sees as the current directory; empty: the process's.
  std::filesystem::path current_directory;
  // False models a display the graphics driver cannot start (InitGraph fails).
  bool vga_present = true;
  // Told of file opens and cut console lines; null: nobody watches.
  ProgramWatch* watch = nullptr;
  // The host's file reads and writes under DOS; null: the system's own.
  FileIo* file_io = nullptr;
};

class Pc {
 public:
  // The host is only kept here: nothing is asked of it while the PC is built.
  explicit Pc(PcHost& h, PcConfig c = {})
      : host(h), config(std::move(c)), speaker(*this), bios(*this), dos(*this) {}
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;
  virtual ~Pc() = default;

  // Port I/O, routed to the unit that decodes the address. A 16-bit write to
  // an index port writes the index (low byte) and then the data register
  // (high byte), as the hardware does.
  void Out8(std::uint16_t port, std::uint8_t value);
  void Out16(std::uint16_t port, std::uint16_t value) {
    if (port_writes) port_writes->emplace_back(port, value);
    if (port == Vga::kSeqIndex) {
      vga.OutSequencer16(value);
    } else {
      OutPair(port, value);
    }
  }
  std::uint8_t In8(std::uint16_t port);

  // Hands control to the host (keys, presenting, real time).
  void PollHost(Poll why) { host.PollEvents(*this, why); }

  // When set, every 16-bit port write is recorded here (tests watch the
  // sequencer writes of the loaders with it).
  std::vector<std::pair<std::uint16_t, std::uint16_t>>* port_writes = nullptr;

  PcHost& host;
  PcConfig config;
  TimeSource time;
  Vga vga;
  Keyboard keyboard;
  Speaker speaker;
  Bios bios;
  Dos dos;

 private:
  // A 16-bit write as two byte writes: the low byte to port, the high to port + 1.
  void OutPair(std::uint16_t port, std::uint16_t value);
};

}  // namespace pcx16
